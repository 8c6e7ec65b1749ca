// Entities: the persistent records of the application as objects. An entity
// carries its kind (a four-character type code) and its id, converts itself
// to and from the record image its data file stores, writes and reads itself
// as XML, and announces every insert, update and delete through the entity
// messenger. Identified entities draw their ids from the database's id
// counters; owning entities read, save and delete the entities of their
// owned lists with themselves.
//
// The entity register (gUsedEntities) keeps at most one live object per
// stored record and counts its uses, stored entities by (type code, id), new
// ones apart by (type code, new-entity tag). An object is freed when its
// last use is released.
//
// Writes of one entity go through one store scope: its own record and the
// records it owns are stored together or not at all, and a deletion that a
// receiver of its broadcast refuses is taken back as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UEvtHandler.h"
#include "UList.h"
#include "UCTreeDatabase.h"
#include "UStoreDefinitions.h"
#include "UXMLReader.h"
#include "resources/MemoryManager.h"

class TEntity;
class TEntityTextGridView;
class TView;
class TWindow;
class TXMLWriter;
struct TXMLWriterElement;

// The new-entity tag of a stored record; any other tag marks a new entity.
inline constexpr int16_t kStoredEntityTag = -32767;
inline constexpr int16_t kLastNewEntityTag = 32767;

// Change events of the messenger.
inline constexpr uint32_t kEntityInserted = 0x45494E53; // 'EINS'
inline constexpr uint32_t kEntityUpdated = 0x45555044;  // 'EUPD'
inline constexpr uint32_t kEntityDeleted = 0x4544454C;  // 'EDEL'
inline constexpr uint32_t kUpdateRecordKind = 0x55504454; // 'UPDT'
// The counter kind of every id drawn by an identified entity.
inline constexpr uint32_t kEntityIDCounterKind = 0x49447320; // 'IDs '
// What closing an edit window does with unsaved changes.
inline constexpr uint32_t kCloseSaveAsk = 0x61736B20; // 'ask '
// The identifier of an entity's edit view inside its window, and of no view.
inline constexpr uint32_t kEditViewIdentifier = 0x444C4F47; // 'DLOG'
inline constexpr uint32_t kNoFocusIdentifier = 0x20202020; // '    '
// The answer of SendUpdate: this messenger has no peer to send to.
inline constexpr int16_t kNoUpdatePeer = -50;

using EntityProc = void (*)(TEntity* entity, void* context);

class TStoreTransaction;

// A store scope around the writes of one entity operation: what it wrote
// is taken back unless Commit runs. Without a current store there is
// nothing to scope (the writes fail on their own).
class TEntityStoreScope {
public:
    TEntityStoreScope();
    ~TEntityStoreScope();
    TEntityStoreScope(const TEntityStoreScope&) = delete;
    TEntityStoreScope& operator=(const TEntityStoreScope&) = delete;
    // Fails with the store's code when the writes cannot be kept.
    void Commit();

private:
    std::unique_ptr<TStoreTransaction> fTransaction;
    bool fCommitted = false;
};

// Keeps one use of an entity just read from the store until the outermost
// store scope ends, so that a run of saves in one scope that names the same
// few records (the own account, the collective entry) reads each once. A
// scope that ends without commit and a deletion of the entity give the use
// back at once: no kept object outlives the record state it was read from.
// Outside every scope, and for an entity kept already, it does nothing.
void KeepForStoreScope(TEntity* entity);

// Record images: zero-filled blocks that know their length, as the kinds'
// NewRecordBuffer hands them out; nil when the memory cannot be had.
void* NewRecordImage(int32_t length);
void DisposeRecordImage(void* image);
int32_t RecordImageLength(const void* image);

// ---- the entity lists

// proc(entity, context) → whether a walk goes on.
using EntityTest = bool (*)(TEntity* entity, void* context);

// The list of the records of one kind in the order of a database key: a
// kept list holds the entity objects sorted by Compare, a database list
// holds none and answers sizes and positions from the store's counts and
// ordinals, reading only the entities that are asked for. Entities at an
// index are handed out through the register, so one record has one live
// object. The entities report their inserts, changes and deletions here,
// and the list keeps its elements and the rows of its bound view in step.
class TEntityList : public TSortedList {
    MA_DECLARE_CLASS(TEntityList)
public:
    void Free() override;
    int32_t GetSize() override;
    void FreeAll() override;
    int32_t IndexOf(TMAObject* element) override;
    int32_t IdentityIndexOf(TMAObject* element) override;
    void FreeAllElements() override;

    virtual void InitEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused, bool releaseEntities,
                                bool keepsEntities, int16_t keyFileNo, int16_t fileNo, const TKeySpec& keySpec);
    virtual void CreatePrototype();
    virtual void Refresh();
    virtual void Flush();
    // Brings the bound view's window to the front, or opens the list window
    // of the 'view' resource GetListWindowID (GetListWindowAltID when
    // alternate) with its 'LIST' subview bound to the list; -108 when the
    // resource, its window or its list view is missing, with nothing left
    // open.
    virtual void OpenListWindow(const std::string& title, bool alternate, TWindow* parent);
    // Embeds the chooser of the 'view' resource GetChooserWindowID in the
    // parent view with its 'LIST' subview bound to the list; with `focus`
    // the list view becomes the target. -108 as OpenListWindow.
    virtual void OpenChooserWindow(TView* parentView, bool modal, uint8_t viewFlag, bool focus);
    virtual int16_t GetEditMode(TWindow* parent);
    virtual void SetListView(TEntityTextGridView* view, bool update);
    // Lets go of the bound view and lets its window (or the view) close.
    virtual void CloseListView();
    virtual void ReleaseRecordLocks(int16_t lockMode);
    virtual uint32_t GetTypeCode() { return fTypeCode; }
    virtual bool IsReadOnly() { return fReadOnly; }
    virtual void SetReadOnly(bool readOnly);
    // Whether the list holds its entities in memory.
    virtual bool KeepsEntities() { return fKeepsEntities; }
    virtual void SetKeySpec(const TKeySpec& keySpec) { fKeySpec = keySpec; }
    virtual void GetKeySpec(TKeySpec& keySpec) { keySpec = fKeySpec; }
    virtual void SetFileNo(int16_t fileNo) { fFileNo = fileNo; }
    virtual int16_t GetFileNo() { return fFileNo; }
    virtual void SetKeyFileNo(int16_t fileNo) { fKeyFileNo = fileNo; }
    virtual int16_t GetKeyFileNo() { return fKeyFileNo; }
    virtual int32_t IndexOfID(int32_t id);
    virtual int16_t GetListWindowID() { return -1; }
    virtual int16_t GetChooserWindowID() { return -1; }
    virtual int16_t GetListWindowAltID() { return -1; }
    virtual void ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode,
                              int32_t& position, void* image);
    virtual void FindFirstRecord(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode,
                                 int32_t& position, void* image);
    // The prototype filled with entry `index`; no use is given.
    virtual TEntity* EntityAt(int32_t index);
    // A kept list's element without a use, or a fresh unregistered-use
    // entity of a database list; nil for index 0 and for a missing record.
    virtual TEntity* ReadEntityAt(int32_t index, int16_t lockMode);
    // The entity at an index with one use for the caller; nil for index 0,
    // beyond a kept list's end, or for a missing record.
    virtual TEntity* GetEntity(int32_t index, int16_t lockMode);
    virtual void GetColumnText(int16_t field, int16_t format, std::string& text);
    virtual void GetColumnTitle(int16_t field, std::string& text);
    virtual void AfterLoad() {}
    virtual void BeforeLoad() {}
    virtual void SetPrototype(int32_t index);
    virtual TEntity* NewEntity();
    virtual TEntity* CreateEntity();
    // Whether the list is making entities for the records it reads: their
    // fields come from the records, so defaults that cost a look into the
    // database can be left out.
    bool IsReadingRecords() const { return fReadingRecords > 0; }
    // A new entity edited modally in its edit window; true when the editor
    // was dismissed by its default item. False at once for a read-only
    // list.
    virtual bool AddNewEntity();
    virtual void EntityAdded(TEntity* entity, bool reveal, bool extend);
    virtual void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal);
    virtual void EntityRemoved(TEntity* entity, bool flag);
    // Hands every entity of the list, by index, to the procedure and
    // releases it afterwards (also when the procedure fails); an index
    // without entity fails with -108.
    virtual void EachEntityByIndex(bool forward, EntityProc proc, void* context, int16_t lockMode);
    virtual TEntity* FindEntity(EntityTest test, void* context, bool forward, int32_t& index);
    virtual void LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                                   void* context);
    virtual void LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                     EntityProc proc, void* context);
    virtual TEntity* FirstEntity(int16_t lockMode);
    virtual TEntity* LastEntity(int16_t lockMode);
    virtual TEntity* FindEntityForward(EntityTest test, void* context);
    virtual TEntity* FindEntityBackward(EntityTest test, void* context);
    virtual void SelectEntityInView(TEntity* entity, bool flag1, bool flag2);
    virtual void UpdateViewRowCount();
    virtual int16_t MapFieldNo(int16_t field);
    virtual void EnsurePrototype();
    virtual void WriteAllToXML(TXMLWriterElement* parent, TXMLWriter* writer);
    // The application's name of the list's kind; empty without a database
    // application.
    virtual void GetTypeText(std::string& text);

    uint32_t fTypeCode = 0;
    bool fReleaseEntities = false;
    bool fKeepsEntities = false;
    bool fReadOnly = false;
    TEntityTextGridView* fListView = nullptr;
    TEntity* fPrototype = nullptr;
    void* fPrototypeRecord = nullptr;
    int32_t fPrototypeIndex = 0;
    int16_t fKeyFileNo = 0;
    int16_t fFileNo = 0;
    TKeySpec fKeySpec{};
    int32_t fFileHandle = -1;
    // Walks and reads of records running on the list.
    int32_t fReadingRecords = 0;

protected:
    // The bound view's rows after a change of the entity now at `now`:
    // a new row, a redrawn one, or one moved from `previousIndex`.
    void ShowChangedRow(int32_t now, int32_t previousIndex, bool added, bool reveal);
    // A kept list's element; nil outside the array.
    TEntity* ElementAt(int32_t index);
    // Gives back the list's use of every element without open editor and
    // empties the element array.
    void DropElementsWithoutEditor();
    // Frees the prototype and its record image.
    void DisposePrototype();
    // Points the view at this list (nil: lets go of the bound view).
    void BindListView(TEntityTextGridView* view);
};

// The walk context of a load walk's per-record step: the list, the release
// flag, the procedure, a continuation test (called instead of the
// procedure when present; false ends the walk) and the caller's context.
struct TLoadWalkContext {
    TEntityList* list = nullptr;
    bool release = false;
    EntityProc proc = nullptr;
    EntityTest test = nullptr;
    void* context = nullptr;
};
// The per-record step of the load walks, as the store calls it.
bool LoadEntityFromRecord(void* record, int16_t keyNumber, void* walkContext);

// The records whose key starts with the prefix held in a key record.
class TSubEntityList : public TEntityList {
    MA_DECLARE_CLASS(TSubEntityList)
public:
    void Free() override;
    int32_t GetSize() override;
    int32_t IndexOf(TMAObject* element) override;
    int32_t IdentityIndexOf(TMAObject* element) override;
    void ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode, int32_t& position,
                      void* image) override;
    void AfterLoad() override;
    void BeforeLoad() override;
    void LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                           void* context) override;
    void LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                             void* context) override;

    virtual void InitSubEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                   bool releaseEntities, bool keepsEntities, int16_t keyFileNo, int16_t fileNo,
                                   const TKeySpec& keySpec);
    // Every sub-list kind allocates fKeyRecord here.
    virtual void NewKeyRecord() {}
    virtual void SetKeyRecord(const void* image);
    virtual void GetKeyRecord(void* image);

    void* fKeyRecord = nullptr;
    void* fWorkRecord = nullptr;
    int32_t fStartIndex = -1;

protected:
    // The ordinal of the first record at or after the key record's prefix.
    int32_t PrefixStart();
    int32_t PositionIndex(TMAObject* element, bool identity);
    void WalkPrefix(int16_t fileNo, bool byIndex, int16_t lockMode, bool release, bool forward, bool nestedSafe,
                    EntityProc proc, void* context);
};

// A sub list that belongs to an owning entity.
class TOwnedEntityList : public TSubEntityList {
    MA_DECLARE_CLASS(TOwnedEntityList)
public:
    void Free() override;
    virtual void InitOwnedEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                     bool releaseEntities, bool keepsEntities, int16_t keyFileNo, int16_t fileNo,
                                     const TKeySpec& keySpec, TEntity* owner);
    // The owner; with `retain` the owner gets one more use.
    virtual TEntity* GetOwner(bool retain);
    virtual void SetOwner(TEntity* owner);
    virtual void DetachOwner();

    TEntity* fOwner = nullptr;
};

// The records whose key lies between a low (fKeyRecord) and a high key
// record, both bounds included.
class TSubRangeEntityList : public TSubEntityList {
    MA_DECLARE_CLASS(TSubRangeEntityList)
public:
    void Free() override;
    int32_t GetSize() override;
    void LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                           void* context) override;
    void LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                             void* context) override;

    virtual void InitSubRangeEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                        bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                        int16_t fileNo, const TKeySpec& keySpec);
    virtual void NewHighKeyRecord();
    virtual void SetHighKeyRecord(const void* image);
    virtual void GetHighKeyRecord(void* image);
    virtual void EachInRange(int16_t lockMode, bool forward, bool nestedSafe, RecordProc step, void* walkContext);

    void* fHighKeyRecord = nullptr;
    void* fHighWorkRecord = nullptr;

protected:
    void WalkRange(int16_t fileNo, int16_t lockMode, bool forward, bool nestedSafe, RecordProc step,
                   void* walkContext);
};

// The record ids of the id-reference lists, 1-based.
class TReferenceArray : public TDynamicArray {
    MA_DECLARE_CLASS(TReferenceArray)
public:
    using IDTest = bool (*)(int32_t id, int32_t index, void* context);
    using IDProc = void (*)(int32_t id, void* context);

    virtual void InitReferenceArray();
    virtual void GetAt(int32_t index, int32_t& id);
    virtual int32_t IDAt(int32_t index);
    virtual int32_t IndexOfID(int32_t id);
    virtual void InsertAt(int32_t index, int32_t id);
    virtual void Append(int32_t id);
    virtual int32_t FirstThat(IDTest test, void* context, bool forward);
    virtual void Each(IDProc proc, void* context);
    // Without `duplicates` an id already present is not added again and
    // its index is answered.
    virtual int32_t AddID(int32_t id, bool duplicates);
    virtual void Swap(int32_t i, int32_t j);
};

// ---- the entity

class TEntity : public TMAObject {
    MA_DECLARE_CLASS(TEntity)
public:
    TMAObject* Clone() override;
    void Free() override;

    virtual void IEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList, int16_t newTag, bool unused,
                         bool retain);
    virtual void Release();
    virtual int32_t GetID();
    virtual void SetID(int32_t id);
    virtual uint32_t GetTypeCode();
    virtual void SetTypeCode(uint32_t typeCode);
    virtual bool IsReadOnly();
    virtual void SetReadOnly(bool readOnly);
    virtual bool IsNew();
    virtual void SetNewTag(int16_t tag);
    virtual void* NewRecordBuffer();
    virtual void DisposeRecordBuffer(void* buffer);
    virtual int16_t GetAddFileNo();
    virtual int16_t GetFileNo();
    virtual void GetIDKeySpec(TKeySpec& key);
    virtual bool HasEditView();
    virtual void SetEditView(TView* view, bool fill);
    virtual void OpenEditWindow(TEntityList* ownerList, bool alternate, TWindow* parent);
    virtual void EditInParentView(TEntityList* ownerList, TView* parent, uint32_t focusIdentifier);
    virtual int16_t GetEditMode(TWindow* parent, bool flag);
    virtual void EditWindowOpened(bool alternate);
    virtual void ClearEditView();
    virtual void CloseEditView(bool store);
    virtual void CopyFrom(TEntity* other);
    virtual void Insert(int16_t lockMode);
    virtual bool DefersInsert();
    virtual void InsertNew(int16_t lockMode);
    virtual void Read(int16_t lockMode);
    virtual void Update(void* oldImage, int32_t previousIndex);
    virtual void Save(void* oldImage, int32_t previousIndex);
    virtual void Delete();
    virtual void RenewRecordHandle(int16_t lockMode);
    virtual void UnlockRecord();
    virtual void SetRecordHandle(int32_t handle);
    virtual void PrepareNew();
    virtual void AfterRead();
    virtual void AfterLoadPrototype();
    virtual void GetColumnText(int16_t field, int16_t format, std::string& text);
    virtual void GetColumnTitle(int16_t field, std::string& text);
    virtual void GetDisplayName(std::string& text);
    virtual int16_t GetColumnCount();
    virtual int16_t GetStrListID();
    virtual int16_t GetListViewID();
    virtual int16_t GetEditViewID();
    virtual void WriteToView();
    virtual void ReadFromView();
    virtual bool IsModified();
    virtual void ReadRecord(const void* image);
    virtual void WriteRecord(void* image);
    virtual void AddToOwnerList();
    virtual void UpdateInOwnerList(int32_t previousIndex);
    virtual void RemoveFromOwnerList();
    virtual TEntity* GetListOwner(bool retain);
    virtual void SetOwnerList(TEntityList* list);
    virtual int32_t IsInOwnerList();
    virtual void Retain();
    virtual bool ImportFieldText(int16_t field, std::string_view text, void* context);
    virtual int16_t GetDefaultSortField(int16_t unused);
    virtual void CheckViewInput(int32_t& message, bool& error);
    // The remarks on the edit view's input as the save question shows them
    // (empty for none): the text of the message number CheckViewInput
    // answers. Kinds that collect several remarks, one per line, override
    // this one.
    virtual void CheckViewInputRemarks(std::string& remarks, bool& error);
    virtual void Validate(mm::Handle& messages, bool& ok);
    virtual void FillRecord(void* image);
    virtual void BeforeReadRecord(void* image);
    virtual void PrepareCopy(TEntity* original);
    virtual void SelectInOwnerList(bool flag1, bool flag2);
    virtual int16_t MapFieldNo(int16_t field);
    virtual void GetTypeName(std::string& text);
    virtual void GetTypePluralName(std::string& text);
    // An XML element name from an application text (Mac Roman): blanks,
    // "-" and "/" become "_", "(", ")", "." and "?" go, the German umlauts
    // and sharp s are spelled out, a leading digit gets "_" in front, and
    // the whole is lower-cased; at most 255 bytes.
    virtual void MakeXMLTagName(std::string_view text, std::string& tag);
    virtual int16_t GetXMLFieldCount();
    virtual void GetXMLFieldName(int16_t field, std::string& text);
    virtual void GetXMLFieldText(int16_t field, std::string& text);
    virtual bool IsXMLBinaryField(int16_t field);
    virtual void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer);
    virtual void WriteXMLElement(int16_t field, TXMLWriterElement* parent, void* context, TXMLWriter* writer);
    virtual int16_t GetXMLNameListID();
    // The kind's field map (big-endian 'IMAP' in the resource, host order
    // once loaded), cached per type code; nil without one.
    virtual mm::Handle GetXMLFieldMap();
    virtual void WriteXMLFields(TXMLWriterElement* element, void* context, TXMLWriter* writer, mm::Handle fieldMap);
    virtual TXMLWriterElement* CreateXMLElementFor(TXMLWriterElement* parent, void* context, TXMLWriter* writer);
    virtual void WriteXMLEntity(TXMLWriterElement* parent, void* context, TXMLWriter* writer, mm::Handle fieldMap);
    virtual bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer);
    virtual void WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer);
    virtual bool ReadXMLFieldText(int16_t field, std::string_view text, void* context);
    virtual int16_t FindXMLFieldByName(std::string_view name, mm::Handle fieldMap);
    virtual bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                              bool& again, void* context);
    virtual bool ReadXMLElement(XMLNode node, std::string_view name, void* importParameter, TXMLReader* reader,
                                bool skip, bool& again, void* context, mm::Handle fieldMap);
    virtual bool ReadXMLFields(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                               void* context, mm::Handle fieldMap);
    virtual bool ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                             void* context, mm::Handle fieldMap);
    virtual void DiscardXMLImport();

    uint32_t fTypeCode = 0;
    int32_t fID = 0;
    TView* fEditView = nullptr;
    int32_t fRecordHandle = -1;
    TEntityList* fOwnerList = nullptr;
    int16_t fNewTag = kStoredEntityTag;
    bool fReadOnly = false;

protected:
    // The deletion itself (owner list, record, broadcast), inside the store
    // scope that Delete opens.
    void DeleteWithinScope();
};

// ---- identified and owning entities

class TAutoIdent : public TEntity {
    MA_DECLARE_CLASS(TAutoIdent)
public:
    virtual int32_t NewID();
    virtual int16_t GetIDCounterNo();
    virtual uint32_t GetIDCounterKind();
};

// Draws its id as soon as it is prepared as new; ids are never reused.
class TEverIdentEntity : public TAutoIdent {
    MA_DECLARE_CLASS(TEverIdentEntity)
public:
    bool DefersInsert() override;
    void PrepareNew() override;
};

class TOwningEntity : public TEntity {
    MA_DECLARE_CLASS(TOwningEntity)
public:
    void Free() override;
    void Insert(int16_t lockMode) override;
    void InsertNew(int16_t lockMode) override;
    void Read(int16_t lockMode) override;
    void Save(void* oldImage, int32_t previousIndex) override;
    void Delete() override;
    void RenewRecordHandle(int16_t lockMode) override;
    void AfterRead() override;

    virtual void IOwningEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList, int16_t newTag, bool unused,
                               bool retain, bool ownsLists);
    virtual void CreateOwnedLists();
    virtual void AddOwnedList(TEntityList* list);
    virtual void RemoveOwnedList(TEntityList* list);
    virtual void BindOwnedLists();
    virtual void AfterInsert(int16_t lockMode);
    virtual void BeforeInsertNew(int16_t lockMode);
    virtual void EachOwnedEntity(bool forward, int16_t lockMode, EntityProc proc, void* context);
    virtual void ReadOwned(int16_t lockMode);
    virtual void PrepareOwnedSave(int16_t listNumber, TEntity* entity);
    virtual bool ShouldSaveOwnedList(int16_t listNumber, TEntityList* list, void* value);
    virtual void AfterOwnedListSaved(int16_t listNumber, TEntityList* list, void* value);
    virtual void SaveOwned(void* value);
    virtual void DeleteOwned();
    virtual void ReadFirstOwned(int16_t lockMode);
    virtual TEntityList* FindOwnedList(uint32_t typeCode);
    virtual TEntityList* AcquireOwnedList(uint32_t typeCode);
    virtual void ReleaseOwnedList(TEntityList* list);

    TList* fOwnedLists = nullptr;
    bool fOwnsLists = false;

private:
    // While Delete runs: the owned entities deleted so far (one use each),
    // to be put back into their lists when the deletion is taken back.
    std::vector<TEntity*>* fDeletedOwned = nullptr;
};

class TOwningAutoIdent : public TOwningEntity {
    MA_DECLARE_CLASS(TOwningAutoIdent)
public:
    virtual int32_t NewID();
    virtual int16_t GetIDCounterNo();
    virtual uint32_t GetIDCounterKind();
};

class TOwningEverIdentEntity : public TOwningAutoIdent {
    MA_DECLARE_CLASS(TOwningEverIdentEntity)
public:
    bool DefersInsert() override;
    void PrepareNew() override;
};

// ---- the register

struct TEntityUses;

// One part of the register. The uses are held in an ordered map by (type
// code, id or tag, arrival), one slot per object with its count, so that a
// use comes and goes in logarithmic time however many entities are live;
// the list's own array stays empty. Seen as a list, the part shows one
// element per use, in that order, each object's uses side by side; a
// position is counted from the start (the register's own work needs none).
class TEntityRegisterPart : public TSortedList {
    MA_DECLARE_CLASS(TEntityRegisterPart)
public:
    void Free() override;
    int32_t GetSize() override;
    bool IsEmpty() override;
    TMAObject* At(int32_t index) override;
    TMAObject* First() override;
    TMAObject* Last() override;
    int32_t IndexOf(TMAObject* element) override;
    int32_t IdentityIndexOf(TMAObject* element) override;
    // Each of these adds one use at the element's sorted place, after the
    // uses already there.
    void Insert(TMAObject* element) override;
    void InsertBefore(int32_t index, TMAObject* element) override;
    void InsertFirst(TMAObject* element) override;
    void InsertLast(TMAObject* element) override;
    // One use fewer of the element at the position, or of the element.
    void AtDelete(int32_t index) override;
    void Delete(TMAObject* element) override;
    // Forgets every use; nothing is freed.
    void DeleteAll() override;
    // Once per use; the procedure may release entities.
    void Each(ElementProc proc, void* userData) override;

    virtual void InitRegisterPart();
    // The second half of the part's order: the id or the new-entity tag.
    virtual int32_t SecondKeyOf(TEntity* entity);
    virtual void GetUseRange(TEntity* entity, int32_t& first, int32_t& last);
    // True when no use remains (also for an entity that was not there).
    virtual bool RemoveUse(TEntity* entity);
    virtual void EachOfType(uint32_t typeCode, EntityProc proc, void* context);

    // Uses entered under the entity's key as it stands now; an entity that
    // is there already gets them at its place.
    void EnterUses(TEntity* entity, int32_t count);
    // Every use of the entity taken out; how many there were.
    int32_t TakeOutUses(TEntity* entity);
    int32_t TakeUses(TEntity* entity, int32_t most, int32_t& left);
    // The first object entered under the key, with one more use; nil when
    // none.
    TEntity* LookupKey(uint32_t typeCode, int32_t second);

    TEntityUses* fUses = nullptr;
};

class TNewRecordList : public TEntityRegisterPart {
    MA_DECLARE_CLASS(TNewRecordList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int32_t SecondKeyOf(TEntity* entity) override;

    virtual void InitNewRecordList();
    // The next tag for a new entity of the kind; -108 when all 65,534 are
    // held by live new entities of that kind.
    virtual int16_t NextTag(uint32_t typeCode);
    // The live new entity with the tag, with one more use; nil when none.
    virtual TEntity* Lookup(uint32_t typeCode, int16_t tag);

    int16_t fTagCounter = kStoredEntityTag;
};

class TUsedEntityList : public TEntityRegisterPart {
    MA_DECLARE_CLASS(TUsedEntityList)
public:
    void Free() override;
    // One use more, at the entity's sorted place after its other uses.
    void Insert(TMAObject* element) override;
    // One use fewer (see RemoveUse).
    void Delete(TMAObject* element) override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int32_t SecondKeyOf(TEntity* entity) override;

    virtual void InitUsedEntityList();
    // The live entity of a stored record (tag kStoredEntityTag) or of a new
    // one (its tag), with one more use; nil when none is live.
    virtual TEntity* Lookup(uint32_t typeCode, int32_t id, int16_t tag);
    bool RemoveUse(TEntity* entity) override;
    void GetUseRange(TEntity* entity, int32_t& first, int32_t& last) override;
    virtual void Reregister(TEntity* entity);
    virtual TEntity* GetLastFound();
    virtual void AddUses(TEntity* entity, int32_t count);
    virtual void RemoveAllUses(TEntity* entity, int32_t& count);
    void EachOfType(uint32_t typeCode, EntityProc proc, void* context) override;
    virtual void EachEntity(EntityProc proc, void* context);
    virtual int16_t NextNewTag(uint32_t typeCode);

    TNewRecordList* fNewRecords = nullptr;
    TEntity* fLastFound = nullptr;
};

// ---- the messenger

class TEntityMessenger : public TEvtHandler {
    MA_DECLARE_CLASS(TEntityMessenger)
public:
    void Free() override;
    bool DoIdle() override;

    virtual void InitEntityMessenger();
    virtual void Broadcast(TEntity* entity, uint32_t event);
    virtual void Notify(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    virtual void PostUpdate(uint32_t event, uint32_t typeCode, int32_t id);
    virtual int16_t SendUpdate(void* destination, uint32_t kind, mm::Handle data);
    virtual void IdleHook();
    virtual void ReceiveUpdate(mm::Handle data, int16_t unused, uint32_t kind, int32_t unused2, int32_t unused3);
    virtual void ReceiveChange(uint32_t event, uint32_t typeCode, int32_t id);
    virtual void NotifyReceivers(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    virtual void RegisterReceiver(TEntityMessenger* messenger, bool add);
    virtual void EachReceiver(TList::ElementProc proc, void* context);

    TList* fReceivers = nullptr;
};

// The 'UPDT' record of a change: event, type code, id, in host order.
struct TEntityUpdateRecord {
    uint32_t event;
    uint32_t typeCode;
    int32_t id;
};
static_assert(sizeof(TEntityUpdateRecord) == 12);

// ---- unit globals and procedures

extern TUsedEntityList* gUsedEntities;
extern TEntityMessenger* gEntityMessenger;
extern int16_t gRecordLockMode;
extern uint32_t gCloseSaveOption;
extern TMAObject* gEntityViewShared;
extern TMAObject* gEntityCommandShared;

void ReleaseEntity(TEntity* entity);
void ReleaseEntityCallback(TMAObject* entity, void* argument);
// One use back per element; the elements stay in the list.
void ReleaseAllEntities(TList* list);

// A new entity gives up the use its making entered in the register, before
// it reads a record.
void TakeRegisterUse(TEntity* entity);
// The live object of an entity freshly read from a record: the register's
// one for the record (with the tag) when there is one, the fresh one freed;
// else the fresh one after its AfterRead, registered. The caller holds one use.
TEntity* LiveEntityFor(TEntity* fresh, int16_t tag);

// Starts the unit: the list and dialog units it builds on, the classes it
// registers by name, the register and the messenger. 'TAGs' resources stay
// as stored, big-endian: the toolkit's tag-text list reads them. Also the model
// through which the toolkit's entity views reach entities and lists.
void InitUEntity();
