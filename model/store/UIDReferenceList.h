// Id-reference lists: entity lists whose order is an explicit array of
// record ids held in memory instead of a database key, so that a list can
// hold any subset of records sorted by any combination of entity fields.
//
// A sorted list keeps, parallel to its ids, one value record per element:
// the values of its sort fields, extracted once (texts lowered once), so
// that comparisons touch neither the entities nor the database. Sorting a
// whole list sorts those records in one pass; a single added or changed
// entity goes to its place by binary search.
//
// The concrete lists of other units supply how an id becomes an entity
// (GetEntityByID), what kind of value a field is compared as
// (GetFieldSortType) and how a field's value is extracted (GetSortValue);
// sub-lists also allocate their key image (NewKeyImage).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "UEntity.h"
#include "UList.h"

class TIndicatorEvtHandler;

// One sort description: 4 bytes, stored in this order.
struct TSortInfo {
    uint8_t ascending = 1;  // 0 descending, any other value ascending
    uint8_t valueType = 0;  // see the kSortValue constants
    int16_t field = 0;      // the entity's field number
};
static_assert(sizeof(TSortInfo) == 4);

// Value types of a sort field; any other type never decides a comparison.
inline constexpr uint8_t kSortValueInteger = 0;
inline constexpr uint8_t kSortValueText = 1;
inline constexpr uint8_t kSortValueDouble = 2;
inline constexpr uint8_t kSortValueInteger2 = 3;

// A value slot: an integer (first 4 bytes, host order), a double (first 8
// bytes) or a length-prefixed text of at most 63 characters.
inline constexpr int16_t kSortSlotSize = 64;
inline constexpr int16_t kSortTextLimit = kSortSlotSize - 1;
// A value record holds at most this many slots; further descriptions are
// not compared.
inline constexpr int16_t kMaxSortFields = 32;
using TSortValueRecord = std::array<uint8_t, kSortSlotSize * kMaxSortFields>;

// The value of an integer slot when the list has no way to extract it.
inline constexpr int32_t kNoSortValue = -2147483647;

// The sort description: its elements in order of priority.
class TSortInfoArray : public TDynamicArray {
    MA_DECLARE_CLASS(TSortInfoArray)
public:
    using ElementProc = void (*)(const TSortInfo& element, void* context);
    using Classifier = uint8_t (*)(int16_t field, void* context);

    virtual void InitSortInfoArray();
    // A new array with the same elements; the caller owns it.
    TSortInfoArray* Clone() override;
    virtual TSortInfo GetAt(int32_t index);
    virtual void InsertAt(int32_t index, const TSortInfo& element);
    virtual void Append(const TSortInfo& element);
    // The first element of the field; 0 when none.
    virtual int32_t IndexOfField(int16_t field);
    virtual void SetAscending(int32_t index, uint8_t flag);
    virtual void Each(ElementProc proc, void* context, bool forward);
    virtual void SetValueType(int32_t index, uint8_t type);
    virtual void ClassifyAt(int32_t index, Classifier classify, void* context);
};

// One value record per list element, n × 64 bytes for n sort fields.
class TSortValueArray : public TDynamicArray {
    MA_DECLARE_CLASS(TSortValueArray)
public:
    using RecordProc = void (*)(const uint8_t* record, void* context);

    // n is held to 1 … kMaxSortFields.
    virtual void InitSortValueArray(int16_t columns);
    virtual int16_t RecordSize(int16_t columns);
    virtual bool HasColumnCount(int16_t columns);
    // -1, 0 or 1 over the first n descriptions, in priority order.
    virtual int16_t CompareValues(const uint8_t* a, const uint8_t* b, TSortInfoArray* sortInfo);
    virtual void GetAt(int32_t index, uint8_t* record);
    virtual void InsertAt(int32_t index, const uint8_t* record);
    virtual void Append(const uint8_t* record);
    virtual void Each(RecordProc proc, void* context, bool forward);
    // Binary search: 1 for an empty array; a record equal to the element
    // probed goes in front of it.
    virtual int32_t FindInsertPosition(const uint8_t* record, TSortInfoArray* sortInfo);
    virtual int32_t InsertSorted(const uint8_t* record, TSortInfoArray* sortInfo);
    virtual void Swap(int32_t i, int32_t j);

    // The record in place; valid until the array changes.
    const uint8_t* RecordAt(int32_t index) { return static_cast<const uint8_t*>(ElementPtrAt(index)); }

    int16_t fColumnCount = 0;
};

class TIDReferenceList : public TEntityList {
    MA_DECLARE_CLASS(TIDReferenceList)
public:
    void Free() override;
    int32_t GetSize() override;
    int32_t IndexOf(TMAObject* element) override;
    int32_t IdentityIndexOf(TMAObject* element) override;
    void Refresh() override;
    void SetListView(TEntityTextGridView* view, bool update) override;
    int32_t IndexOfID(int32_t id) override;
    void ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode, int32_t& position,
                      void* image) override;
    void FindFirstRecord(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode,
                         int32_t& position, void* image) override;
    TEntity* EntityAt(int32_t index) override;
    TEntity* ReadEntityAt(int32_t index, int16_t lockMode) override;
    TEntity* GetEntity(int32_t index, int16_t lockMode) override;
    void EntityAdded(TEntity* entity, bool reveal, bool extend) override;
    void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) override;
    void EntityRemoved(TEntity* entity, bool flag) override;
    void LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                           void* context) override;
    void LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe, EntityProc proc,
                             void* context) override;

    virtual void InitIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                     bool releaseEntities, bool keepsEntities, int16_t keyFileNo, int16_t fileNo,
                                     const TKeySpec& keySpec);
    virtual TReferenceArray* NewReferenceArray();
    virtual TSortValueArray* NewSortValueArray(int16_t columns);
    // Takes the array (nil: no references); the list becomes unsorted.
    virtual void SetReferences(TReferenceArray* references);
    // Takes the description (nil: none); does not re-sort.
    virtual void SetSortInfo(TSortInfoArray* sortInfo);
    virtual int32_t IDAt(int32_t index);
    virtual void GetSortValues(TEntity* entity, uint8_t* record);
    virtual void RemoveAt(int32_t index, bool flag);
    virtual void LoadByKey(int16_t mode, bool release, bool lock, EntityProc proc, void* context);
    virtual void LoadByFile(int16_t mode, bool release, bool lock, EntityProc proc, void* context);
    // The entity with one use for the caller, or nil; `recordHandle` is
    // always set (-1 when the entity holds none).
    virtual TEntity* GetEntityByID(int32_t id, int16_t lockMode, int32_t& recordHandle);
    void Sort() override;
    virtual void SortInto(TIndicatorEvtHandler* indicator);
    virtual void ShellSort(TIndicatorEvtHandler* indicator);
    virtual void ClassifySortFields();
    virtual void Reverse(bool redraw);
    virtual uint8_t GetFieldSortType(int16_t field);
    virtual void GetSortValue(TEntity* entity, int16_t index, const TSortInfo& description, uint8_t* slot);
    virtual void FillFrom(TEntityList* source);
    virtual void ShowSortColumn(bool redraw);
    // The progress window of a long sort or fill, with a cancel button,
    // showing the 'STR ' resource `messageID`.
    virtual TIndicatorEvtHandler* NewSortIndicator(int16_t messageID);

    TReferenceArray* fReferences = nullptr;
    TSortValueArray* fSortValues = nullptr;
    TSortInfoArray* fSortInfo = nullptr;

protected:
    // The entity's id and value record inserted at their sorted place, or
    // its id appended without sort values; answers the index.
    int32_t InsertEntity(TEntity* entity);
    // Empties the ids and values (the value array stays).
    void ClearContents();
    // Sorts the collected ids and records and makes them the list's.
    void TakeSorted(std::vector<int32_t>& ids, std::vector<uint8_t>& records, int16_t columns);
    // The walk of LoadByKey or LoadByFile through every record of a file.
    void WalkAllRecords(bool byFile, bool release, bool lock, EntityProc proc, void* context);
};

class TSubIDReferenceList : public TIDReferenceList {
    MA_DECLARE_CLASS(TSubIDReferenceList)
public:
    void Free() override;
    void LoadByKey(int16_t mode, bool release, bool lock, EntityProc proc, void* context) override;
    void LoadByFile(int16_t mode, bool release, bool lock, EntityProc proc, void* context) override;

    virtual void InitSubIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                        bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                        int16_t fileNo, const TKeySpec& keySpec);
    // Every concrete sub-list allocates fKeyImage (a zero-filled record
    // image of its kind) here.
    virtual void NewKeyImage() {}
    virtual void SetKeyImage(const void* source);
    virtual void GetKeyImage(void* destination);

    void* fKeyImage = nullptr;

protected:
    // The file a walk goes through: the key's, or the kind's data file.
    int16_t WalkFileNo(bool byFile);
    void WalkPrefix(bool byFile, bool release, bool lock, EntityProc proc, void* context);
};

class TSubRangeIDReferenceList : public TSubIDReferenceList {
    MA_DECLARE_CLASS(TSubRangeIDReferenceList)
public:
    void Free() override;
    void LoadByKey(int16_t mode, bool release, bool lock, EntityProc proc, void* context) override;
    void LoadByFile(int16_t mode, bool release, bool lock, EntityProc proc, void* context) override;

    virtual void InitSubRangeIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                             bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                             int16_t fileNo, const TKeySpec& keySpec);
    virtual void NewEndKeyImage();
    virtual void SetEndKeyImage(const void* source);
    virtual void GetEndKeyImage(void* destination);

    void* fEndKeyImage = nullptr;

protected:
    void WalkRangeOf(bool byFile, bool release, bool lock, EntityProc proc, void* context);
};
