// Id-reference lists: the sort description, the value records and the lists
// of ids with their walks through the database.
//
// A whole list is sorted by collecting every element's id and value record
// and sorting them in one pass (a stable merge sort under CompareValues),
// so that no element is copied once per insertion; single entities that
// arrive later are placed by FindInsertPosition. Equal elements may stand
// in either order.
#include "UIDReferenceList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>
#include <string_view>
#include <vector>

#include "UCTreeDatabase.h"
#include "UEntityView.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "USystemGlue.h"
#include "cf/MacRomanCase.h"
#include "resources/ResourceManager.h"

// Keeps an ordered list of record ids and, beside it at the same positions, one fixed-size value
// record per id, so that sorting and inserting compare stored values instead of loading entities
// again. Database walks and index walks hand entities to a collecting step, which gathers ids and
// values in plain vectors; TakeSorted then sorts these and installs them as the two arrays. The
// sort description decides the number of slots, how their bytes are compared and the direction. It
// therefore has to be set before a sort or fill. Sub-lists reuse all this and replace only the
// walk, starting from a key image or running between two.
MA_DEFINE_CLASS(TSortInfoArray, TDynamicArray)
MA_DEFINE_CLASS(TSortValueArray, TDynamicArray)
MA_DEFINE_CLASS(TIDReferenceList, TEntityList)
MA_DEFINE_CLASS(TSubIDReferenceList, TIDReferenceList)
MA_DEFINE_CLASS(TSubRangeIDReferenceList, TSubIDReferenceList)

namespace {

constexpr int32_t kIDRefNoMemory = -108;
// The cancel failure: error 0, message of string list 130, item 0.
constexpr int32_t kIDRefCancelMessage = 130 << 16;
// Beyond this many elements a sort or fill shows its progress window.
constexpr int32_t kIDRefQuietLimit = 1000;
// Both numbers are string ids: NewSortIndicator passes them to res::GetString for the text of the
// progress window.
constexpr int16_t kIDRefSortingText = 1100;
constexpr int16_t kIDRefCollectingText = 1101;
constexpr int32_t kIDRefIndicatorTicks = 5;

// Rows of the grid view are 16-bit while list indices are 32-bit, so each index passes through
// here before it reaches the view.
int16_t IDRefRow(int32_t index) { return static_cast<int16_t>(index); }

[[noreturn]] void FailIDRefCancel() { Failure(0, kIDRefCancelMessage); }

// Counts one unit of work and turns a cancel by the user into a failure, so the loops above unwind
// through their normal error paths. Without an indicator, as for short lists, it does nothing.
void StepIDRefIndicator(TIndicatorEvtHandler* indicator) {
    if (!indicator)
        return;
    indicator->StepForward(true);
    if (indicator->IsCancelled())
        FailIDRefCancel();
}

// Closes and frees the progress window on every path.
struct IDRefIndicatorScope {
    TIndicatorEvtHandler* indicator = nullptr;
    IDRefIndicatorScope() = default;
    IDRefIndicatorScope(const IDRefIndicatorScope&) = delete;
    IDRefIndicatorScope& operator=(const IDRefIndicatorScope&) = delete;
    ~IDRefIndicatorScope() { Close(); }
    // The pointer is cleared before the window is closed, so the destructor finds nothing left to
    // do after an explicit Close, or after one that failed half way.
    void Close() {
        if (indicator) {
            TIndicatorEvtHandler* closing = indicator;
            indicator = nullptr;
            closing->CloseProgressWindow();
            closing->Free();
        }
    }
};

// Compares one slot of two records and gives -1, 0 or 1. Callers rely on exactly these values: the
// direction is applied by negation, and ShellSort tests for >= 1.
int16_t CompareIDRefSlot(const uint8_t* a, const uint8_t* b, uint8_t type) {
    switch (type) {
    case kSortValueInteger:
    case kSortValueInteger2: {
        // Slots are plain bytes inside a larger record, so numbers are copied out instead of being
        // read through a cast pointer, which might be misaligned. Comparing also avoids the
        // overflow a subtraction could have with values of opposite sign.
        int32_t x = 0, y = 0;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y ? 0 : (x > y ? 1 : -1);
    }
    case kSortValueDouble: {
        double x = 0, y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        // A value that is not a number compares smaller, either way round.
        return x == y ? 0 : (x > y ? 1 : -1);
    }
    case kSortValueText: {
        // A slot holds at most 63 characters, whatever its length byte says.
        const std::string_view x(reinterpret_cast<const char*>(a + 1), std::min<size_t>(a[0], kSortTextLimit));
        const std::string_view y(reinterpret_cast<const char*>(b + 1), std::min<size_t>(b[0], kSortTextLimit));
        // Letter case is no concern here when the slots come from GetSortValues, which has already
        // lowered the text.
        const int c = CompareStr255(x, y);
        return c == 0 ? 0 : (c > 0 ? 1 : -1);
    }
    // An unknown value type makes the slots equal, so the next column decides.
    default:
        return 0;
    }
}

// The freshly made entity of a walk, freed on every path.
struct IDRefScratch {
    TEntity* entity = nullptr;
    ~IDRefScratch() {
        if (entity)
            entity->Free();
    }
};

// Owns a record image for the length of a scope, so a walk that fails still disposes of its
// buffer.
struct IDRefImage {
    void* image = nullptr;
    ~IDRefImage() { DisposeRecordImage(image); }
};

// Makes a private copy of a key image, its length taken from the image itself. The walks hand the
// copy to the database as a writable buffer, so the list's own key stays as it was for the next
// walk.
void* NewIDRefImageLike(const void* like) {
    if (!like)
        Failure(kIDRefNoMemory, 0);
    void* image = NewRecordImage(RecordImageLength(like));
    if (!image)
        Failure(kIDRefNoMemory, 0);
    std::memcpy(image, like, size_t(RecordImageLength(like)));
    return image;
}

// As many bytes as the list's image `own` holds; nothing when a side is
// missing.
void CopyIDRefImage(void* to, const void* from, const void* own) {
    if (to && from && own)
        std::memcpy(to, from, size_t(RecordImageLength(own)));
}

// The context of one walk's per-record step.
struct IDRefWalk {
    TIDReferenceList* list = nullptr;
    bool fromNewEntity = false;
    bool release = false;
    EntityProc proc = nullptr;
    void* context = nullptr;
};

// One record of a walk: a fresh entity of the list's kind reads the image;
// the register's live object of the record is used when there is one.
bool IDRefRecordStep(void* record, int16_t, void* walkContext) {
    auto* walk = static_cast<IDRefWalk*>(walkContext);
    // The entity must be made the same way as the one that supplied the walk's buffer or file
    // number: NewEntity for whole walks by key, CreateEntity for the others.
    TEntity* fresh = walk->fromNewEntity ? walk->list->NewEntity() : walk->list->CreateEntity();
    if (!fresh)
        Failure(kIDRefNoMemory, 0);
    TakeRegisterUse(fresh);
    try {
        fresh->ReadRecord(record);
    } catch (...) {
        // Until LiveEntityFor has been called the fresh entity belongs to this step alone, so it
        // is freed directly; afterwards only `entity` is used and released.
        fresh->Free();
        throw;
    }
    TEntity* entity = LiveEntityFor(fresh, fresh->fNewTag);
    try {
        walk->proc(entity, walk->context);
    } catch (...) {
        // A failing proc always costs the entity its use, whatever `release` says. The flag
        // matters only after success: when it is false, the entity's use is left to the proc or
        // its owner.
        ReleaseEntity(entity);
        throw;
    }
    if (walk->release)
        entity->Release();
    return true;
}

// The reload's step: each entity goes into the list.
struct IDRefCollect {
    TIDReferenceList* list = nullptr;
    std::vector<int32_t> ids;
    std::vector<uint8_t> records;
    int16_t columns = 0;
    TIndicatorEvtHandler* indicator = nullptr;
};

void CollectIDRefEntity(TEntity* entity, void* context) {
    auto* collect = static_cast<IDRefCollect*>(context);
    // The step comes before anything is stored, so a cancel leaves out the current entity
    // altogether and the two vectors still match.
    StepIDRefIndicator(collect->indicator);
    collect->ids.push_back(entity->GetID());
    if (collect->columns > 0) {
        const size_t end = collect->records.size();
        const size_t size = size_t(collect->columns) * kSortSlotSize;
        // The new bytes are zeros, which gives slots without a description, and the unused tail of
        // short values, a defined content.
        collect->records.resize(end + size);
        TSortInfoArray* infos = collect->list->fSortInfo;
        if (infos && infos->GetSize() > collect->columns) {
            // More descriptions than slots: the values go through a whole
            // record and only the first slots are kept.
            TSortValueRecord record{};
            collect->list->GetSortValues(entity, record.data());
            std::memcpy(collect->records.data() + end, record.data(), size);
        } else {
            collect->list->GetSortValues(entity, collect->records.data() + end);
        }
    }
}

} // namespace

// ---- the sort description

void TSortInfoArray::InitSortInfoArray() { InitDynamicArray(0, sizeof(TSortInfo)); }

// The copy belongs to the caller and shares no storage with this array, so it can be given to
// another list through SetSortInfo.
TSortInfoArray* TSortInfoArray::Clone() {
    auto* copy = new TSortInfoArray();
    try {
        copy->InitSortInfoArray();
        copy->AppendArray(this);
    } catch (...) {
        copy->Free();
        throw;
    }
    return copy;
}

// Indices are 1-based, as in all the arrays here.
TSortInfo TSortInfoArray::GetAt(int32_t index) {
    TSortInfo element;
    GetElementsAt(index, &element, 1);
    return element;
}

void TSortInfoArray::InsertAt(int32_t index, const TSortInfo& element) { InsertElementsBefore(index, &element, 1); }

// Inserting before the position one past the end appends; for an empty array that is position 1.
void TSortInfoArray::Append(const TSortInfo& element) { InsertAt(GetSize() + 1, element); }

// Finds the first description of the field by a linear search; 0 means none, which can't be
// mistaken for a 1-based index.
int32_t TSortInfoArray::IndexOfField(int16_t field) {
    const int32_t count = GetSize();
    for (int32_t i = 1; i <= count; ++i)
        if (GetAt(i).field == field)
            return i;
    return 0;
}

// GetAt returns a copy, so the changed element has to be written back. The list's sorted order is
// not touched: Reverse flips the flags together with the elements.
void TSortInfoArray::SetAscending(int32_t index, uint8_t flag) {
    TSortInfo element = GetAt(index);
    element.ascending = flag;
    ReplaceElementsAt(index, &element, 1);
}

void TSortInfoArray::SetValueType(int32_t index, uint8_t type) {
    TSortInfo element = GetAt(index);
    element.valueType = type;
    ReplaceElementsAt(index, &element, 1);
}

void TSortInfoArray::Each(ElementProc proc, void* context, bool forward) {
    // The count is taken once, so proc must not remove elements. Backward, n = 1 of 5 visits index
    // 5 and n = 5 visits index 1.
    const int32_t count = GetSize();
    for (int32_t n = 1; n <= count; ++n)
        proc(GetAt(forward ? n : count - n + 1), context);
}

void TSortInfoArray::ClassifyAt(int32_t index, Classifier classify, void* context) {
    SetValueType(index, classify(GetAt(index).field, context));
}

// ---- the value records

void TSortValueArray::InitSortValueArray(int16_t columns) {
    // At least one slot keeps the element size above zero; the upper limit lets a whole element
    // fit the TSortValueRecord buffers that Each and Swap read into.
    fColumnCount = std::clamp<int16_t>(columns, 1, kMaxSortFields);
    InitDynamicArray(0, RecordSize(fColumnCount));
}

int16_t TSortValueArray::RecordSize(int16_t columns) { return static_cast<int16_t>(columns * kSortSlotSize); }

// Compares sizes without clamping. A count of 0 therefore never matches, because
// InitSortValueArray makes at least one slot.
bool TSortValueArray::HasColumnCount(int16_t columns) { return fElementSize == RecordSize(columns); }

// Compares column by column and stops at the first difference, so later columns only break ties.
// Both records must have this array's layout, but need not be stored in it: TakeSorted compares
// records while the array is still empty.
int16_t TSortValueArray::CompareValues(const uint8_t* a, const uint8_t* b, TSortInfoArray* sortInfo) {
    if (!sortInfo)
        return 0;
    // The smaller count wins, so neither slots without a description nor descriptions without a
    // slot are read. With no description left, all records are equal and a stable sort leaves
    // their order alone.
    const int32_t columns = std::min<int32_t>(fColumnCount, sortInfo->GetSize());
    if (columns <= 0)
        return 0;
    // The descriptions lie side by side (4-byte elements need no padding).
    const auto* descriptions = static_cast<const TSortInfo*>(sortInfo->ElementPtrAt(1));
    int16_t result = 0;
    for (int32_t i = 1; i <= columns && result == 0; ++i) {
        const TSortInfo& description = descriptions[i - 1];
        const size_t offset = size_t(i - 1) * kSortSlotSize;
        result = CompareIDRefSlot(a + offset, b + offset, description.valueType);
        // A descending column reverses only its own result: 10 against 20 gives -1, which becomes
        // 1, so 20 comes first.
        if (description.ascending == 0)
            result = static_cast<int16_t>(-result);
    }
    return result;
}

void TSortValueArray::GetAt(int32_t index, uint8_t* record) { GetElementsAt(index, record, 1); }

void TSortValueArray::InsertAt(int32_t index, const uint8_t* record) { InsertElementsBefore(index, record, 1); }

void TSortValueArray::Append(const uint8_t* record) { InsertAt(GetSize() + 1, record); }

void TSortValueArray::Each(RecordProc proc, void* context, bool forward) {
    const int32_t count = GetSize();
    // One buffer serves the whole loop, so proc has to copy whatever it wants to keep.
    TSortValueRecord record{};
    for (int32_t n = 1; n <= count; ++n) {
        GetAt(forward ? n : count - n + 1, record.data());
        proc(record.data(), context);
    }
}

// Binary search for the 1-based place of a new record; the array must already be sorted under the
// same sortInfo. With 10, 20, 30, 40 ascending and 25 to place, middle is 2 (greater), then 3
// (smaller), and the answer is 3. For 45 the search ends at middle 4 with "greater", and the
// answer is 5.
int32_t TSortValueArray::FindInsertPosition(const uint8_t* record, TSortInfoArray* sortInfo) {
    const int32_t count = GetSize();
    if (count == 0)
        return 1;
    int32_t low = 1, high = count, middle = 1;
    int16_t c = 0;
    do {
        middle = (low + high) / 2;
        c = CompareValues(record, RecordAt(middle), sortInfo);
        if (c <= -1)
            high = middle - 1;
        else
            low = middle + 1;
    } while (c != 0 && low <= high);
    // The last comparison decides: before `middle` when the record is smaller or equal, behind it
    // when greater. An equal record thus goes in front of the one it met.
    return c <= 0 ? middle : middle + 1;
}

int32_t TSortValueArray::InsertSorted(const uint8_t* record, TSortInfoArray* sortInfo) {
    const int32_t at = FindInsertPosition(record, sortInfo);
    InsertAt(at, record);
    return at;
}

void TSortValueArray::Swap(int32_t i, int32_t j) {
    // Apart from saving work, both elements go through buffers of their own, so neither is
    // overwritten before it has been read.
    if (i == j)
        return;
    TSortValueRecord a{}, b{};
    GetAt(i, a.data());
    GetAt(j, b.data());
    ReplaceElementsAt(i, b.data(), 1);
    ReplaceElementsAt(j, a.data(), 1);
}

// ---- the id-reference list

void TIDReferenceList::InitIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                           bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                           int16_t fileNo, const TKeySpec& keySpec) {
    // Cleared before anything can fail, because Free looks at all three pointers.
    fReferences = nullptr;
    fSortValues = nullptr;
    fSortInfo = nullptr;
    InitEntityList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        fReferences = NewReferenceArray();
    } catch (...) {
        Free();
        throw;
    }
}

// The list owns its ids, its values and its sort description, so arrays handed over through
// SetReferences or SetSortInfo must not be freed by the caller.
void TIDReferenceList::Free() {
    FreeIfPresent(fReferences);
    FreeIfPresent(fSortValues);
    FreeIfPresent(fSortInfo);
    fReferences = nullptr;
    fSortValues = nullptr;
    fSortInfo = nullptr;
    TEntityList::Free();
}

// The creator can be called before any list state exists; an array that fails to initialise is
// freed here, so callers get a usable array or a failure.
TReferenceArray* TIDReferenceList::NewReferenceArray() {
    auto* references = new TReferenceArray();
    try {
        references->InitReferenceArray();
    } catch (...) {
        references->Free();
        throw;
    }
    return references;
}

TSortValueArray* TIDReferenceList::NewSortValueArray(int16_t columns) {
    auto* values = new TSortValueArray();
    try {
        values->InitSortValueArray(columns);
    } catch (...) {
        values->Free();
        throw;
    }
    return values;
}

// Takes ownership of the new ids. Passing the array already in place is allowed and does not free
// it.
void TIDReferenceList::SetReferences(TReferenceArray* references) {
    if (references != fReferences)
        FreeIfPresent(fReferences);
    fReferences = references;
    // The value records belong to the old ids position by position, so they can't outlive them.
    // Until the next Sort or FillFrom, InsertEntity simply appends.
    FreeIfPresent(fSortValues);
    fSortValues = nullptr;
    UpdateViewRowCount();
}

// Takes ownership of the description, prepares its value types and shows its first column in the
// view. It does not sort; that is left to Sort.
void TIDReferenceList::SetSortInfo(TSortInfoArray* sortInfo) {
    if (sortInfo != fSortInfo)
        FreeIfPresent(fSortInfo);
    fSortInfo = sortInfo;
    ClassifySortFields();
    ShowSortColumn(true);
    // Value records with another number of slots can't be compared under the new description and
    // are dropped, as they are when the description is null or empty. An array of fitting size
    // stays with the values computed earlier, until SortInto replaces it.
    if (fSortValues && (!fSortInfo || !fSortValues->HasColumnCount(static_cast<int16_t>(fSortInfo->GetSize())))) {
        fSortValues->Free();
        fSortValues = nullptr;
    }
}

int32_t TIDReferenceList::IDAt(int32_t index) { return fReferences ? fReferences->IDAt(index) : 0; }

// By default each field sorts as an integer, which matches the 4-byte value GetSortValue writes. A
// subclass that changes one has to change the other, since the type decides how the slot's bytes
// are read.
uint8_t TIDReferenceList::GetFieldSortType(int16_t) { return kSortValueInteger; }

// Writes the type of each field into its description, because CompareValues and GetSortValues look
// only there and never ask the list.
void TIDReferenceList::ClassifySortFields() {
    if (!fSortInfo)
        return;
    const int32_t count = fSortInfo->GetSize();
    for (int32_t i = 1; i <= count; ++i)
        fSortInfo->SetValueType(i, GetFieldSortType(fSortInfo->GetAt(i).field));
}

// The default gives every entity the same value, so all compare equal and a sort keeps the
// existing order.
void TIDReferenceList::GetSortValue(TEntity*, int16_t, const TSortInfo&, uint8_t* slot) {
    const int32_t none = kNoSortValue;
    std::memcpy(slot, &none, 4);
}

// Fills one slot per description, up to kMaxSortFields, so the record must have room for that
// many. Slots beyond the descriptions are not written, which is why callers pass zeroed records.
void TIDReferenceList::GetSortValues(TEntity* entity, uint8_t* record) {
    if (!fSortInfo)
        return;
    const int32_t count = std::min<int32_t>(fSortInfo->GetSize(), kMaxSortFields);
    for (int32_t i = 1; i <= count; ++i) {
        const TSortInfo description = fSortInfo->GetAt(i);
        uint8_t* slot = record + size_t(i - 1) * kSortSlotSize;
        GetSortValue(entity, static_cast<int16_t>(i), description, slot);
        if (description.valueType == kSortValueText) {
            // The length must be limited before the loop: k is a byte, and with a length of 255
            // the test k <= slot[0] could never fail. Lowering the text once here spares every
            // later comparison the work.
            slot[0] = std::min<uint8_t>(slot[0], kSortTextLimit);
            for (uint8_t k = 1; k <= slot[0]; ++k)
                slot[k] = cf::LowerCaseMacRomanByte(slot[k]);
        }
    }
}

void TIDReferenceList::RemoveAt(int32_t index, bool) {
    // Index 0 is the "not found" answer of IndexOfID, so removing an entity that is not in the
    // list ends here quietly.
    if (index == 0 || !fReferences || index > fReferences->GetSize())
        return;
    if (fListView) {
        // The selection is dropped before its rows move, and the view is told while the list still
        // holds the element.
        fListView->SelectNone(true);
        fListView->DeleteRows(IDRefRow(index), 1);
    }
    fReferences->DeleteElementsAt(index, 1);
    // The same position leaves both arrays, or later ids would stand beside the values of their
    // neighbours.
    if (fSortValues && index <= fSortValues->GetSize())
        fSortValues->DeleteElementsAt(index, 1);
}

// The base list can't load anything: it answers no entity and handle -1. A subclass has to
// override this before EntityAt, Sort or the index walks can work on a list with elements.
TEntity* TIDReferenceList::GetEntityByID(int32_t, int16_t, int32_t& recordHandle) {
    recordHandle = -1;
    return nullptr;
}

int32_t TIDReferenceList::GetSize() { return fReferences ? fReferences->GetSize() : 0; }

int32_t TIDReferenceList::IndexOfID(int32_t id) { return fReferences ? fReferences->IndexOfID(id) : 0; }

// Elements are matched by id and not by address, so two objects of the same record have the same
// index. The argument must really be a TEntity, as the cast is unchecked.
int32_t TIDReferenceList::IdentityIndexOf(TMAObject* element) {
    return element ? IndexOfID(static_cast<TEntity*>(element)->GetID()) : 0;
}

int32_t TIDReferenceList::IndexOf(TMAObject* element) { return IdentityIndexOf(element); }

// Copies the entity into the one shared prototype and releases the loaded one at once. The result
// is overwritten by the next call and belongs to the list, so callers must neither keep nor
// release it.
TEntity* TIDReferenceList::EntityAt(int32_t index) {
    EnsurePrototype();
    int32_t handle = -1;
    TEntity* entity = GetEntityByID(IDAt(index), 0, handle);
    FailNil(entity);
    try {
        fPrototype->CopyFrom(entity);
    } catch (...) {
        ReleaseEntity(entity);
        throw;
    }
    ReleaseEntity(entity);
    fPrototype->AfterLoadPrototype();
    fPrototypeIndex = index;
    return fPrototype;
}

// Unlike EntityAt, this returns the loaded entity itself, whose use passes to the caller, and
// answers null for an index outside 1..GetSize() or a record without an entity.
TEntity* TIDReferenceList::ReadEntityAt(int32_t index, int16_t lockMode) {
    if (index < 1 || index > GetSize())
        return nullptr;
    int32_t handle = -1;
    TEntity* entity = GetEntityByID(IDAt(index), lockMode, handle);
    if (entity) {
        try {
            // The handle is set before AfterRead, so that the hook already sees the entity tied to
            // its record.
            entity->SetRecordHandle(handle);
            entity->AfterRead();
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
    }
    return entity;
}

TEntity* TIDReferenceList::GetEntity(int32_t index, int16_t lockMode) { return ReadEntityAt(index, lockMode); }

// Builds the record image from a loaded entity instead of reading the file directly. `position`
// receives the record handle from GetEntityByID, and `image` must have room for the entity's
// record.
void TIDReferenceList::ReadRecordAt(int32_t index, int16_t, const TKeySpec&, int16_t lockMode, int32_t& position,
                                    void* image) {
    TEntity* entity = GetEntityByID(IDAt(index), lockMode, position);
    FailNil(entity);
    try {
        entity->WriteRecord(image);
    } catch (...) {
        entity->Release();
        throw;
    }
    entity->Release();
}

// Searching by key is not offered by an id list: the call is reported, position becomes -1 and the
// image stays untouched.
void TIDReferenceList::FindFirstRecord(int32_t, int16_t, const TKeySpec&, int16_t, int32_t& position, void*) {
    DebugMessage("TIDReferenceList.GetEntityRecord");
    position = -1;
}

void TIDReferenceList::LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool, EntityProc proc,
                                           void* context) {
    const int32_t count = GetSize();
    for (int32_t n = 1; n <= count; ++n) {
        // The count is fixed at the start. A proc that removes the current element needs the
        // backward direction: going forward, the next element would slide into its place and be
        // skipped.
        const int32_t index = forward ? n : count - n + 1;
        int32_t handle = -1;
        TEntity* entity = GetEntityByID(IDAt(index), lockMode, handle);
        // A record deleted meanwhile has no entity: a failure, as for
        // EntityAt, never a visit with nil.
        FailNil(entity);
        try {
            entity->SetRecordHandle(handle);
            entity->AfterRead();
            proc(entity, context);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
        // With `release` false the entity's use stays with proc; after a failure it is given back
        // in either case.
        if (release)
            ReleaseEntity(entity);
    }
}

void TIDReferenceList::LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                         EntityProc proc, void* context) {
    // The list has one order only, its own, so a walk by key is the walk by index. The qualified
    // name avoids going through an override in a subclass.
    TIDReferenceList::LoadEntitiesByIndex(lockMode, release, forward, nestedSafe, proc, context);
}

void TIDReferenceList::SetListView(TEntityTextGridView* view, bool update) {
    TEntityList::SetListView(view, update);
    ShowSortColumn(true);
}

// The view can mark a single column, so only the first description is shown; without one, column 0
// is passed.
void TIDReferenceList::ShowSortColumn(bool redraw) {
    if (!fListView)
        return;
    if (fSortInfo && fSortInfo->GetSize() > 0) {
        const TSortInfo first = fSortInfo->GetAt(1);
        fListView->SetSortColumn(first.field, first.ascending != 0, redraw);
    } else {
        fListView->SetSortColumn(0, true, redraw);
    }
}

// The caller owns the result and keeps it in an IDRefIndicatorScope, which closes the window and
// frees it.
TIndicatorEvtHandler* TIDReferenceList::NewSortIndicator(int16_t messageID) {
    auto* indicator = static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
    FailNil(indicator);
    try {
        indicator->InitIndicator(gApplication, true, kIDRefIndicatorTicks);
        indicator->SetMessage(res::GetString(messageID), false);
        indicator->ShowProgressWindow();
    } catch (...) {
        indicator->Free();
        throw;
    }
    return indicator;
}

// Empties the arrays but keeps the objects. Refresh depends on this: a remaining fSortValues tells
// it that the list is sorted and how many slots a record has.
void TIDReferenceList::ClearContents() {
    if (fReferences && fReferences->GetSize() > 0)
        fReferences->DeleteElementsAt(1, fReferences->GetSize());
    if (fSortValues && fSortValues->GetSize() > 0)
        fSortValues->DeleteElementsAt(1, fSortValues->GetSize());
}

namespace {

// Sorts ids and records of `columns` slots each together, moving whole
// records as the merge sort goes: short records sort fastest side by side,
// where each comparison reads neighbouring memory.
template <size_t Columns>
void SortIDRefInline(std::vector<int32_t>& ids, std::vector<uint8_t>& records, TSortValueArray* values,
                     TSortInfoArray* sortInfo) {
    // The size is a compile-time constant, so an item is one flat block that can be moved without
    // any allocation of its own.
    constexpr size_t size = Columns * kSortSlotSize;
    struct Item {
        std::array<uint8_t, size> record;
        int32_t id;
    };
    const size_t count = ids.size();
    std::vector<Item> items(count);
    for (size_t k = 0; k < count; ++k) {
        std::memcpy(items[k].record.data(), &records[k * size], size);
        items[k].id = ids[k];
    }
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        // `values` lends only its comparison and column count here; the records compared lie in
        // the items.
        return values->CompareValues(a.record.data(), b.record.data(), sortInfo) < 0;
    });
    for (size_t k = 0; k < count; ++k) {
        std::memcpy(&records[k * size], items[k].record.data(), size);
        ids[k] = items[k].id;
    }
}

// The same for longer records through an order of indices.
void SortIDRefByIndex(std::vector<int32_t>& ids, std::vector<uint8_t>& records, size_t size, TSortValueArray* values,
                      TSortInfoArray* sortInfo) {
    const size_t count = ids.size();
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Only 4-byte indices move during the sort, and each long record is copied once at the end.
    // With ids 7, 5, 9 and the order 1, 2, 0 the result is 5, 9, 7.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return values->CompareValues(&records[a * size], &records[b * size], sortInfo) < 0;
    });
    std::vector<int32_t> sortedIDs(count);
    std::vector<uint8_t> sortedRecords(count * size);
    for (size_t k = 0; k < count; ++k) {
        sortedIDs[k] = ids[order[k]];
        std::memcpy(&sortedRecords[k * size], &records[order[k] * size], size);
    }
    ids.swap(sortedIDs);
    records.swap(sortedRecords);
}

} // namespace

// Sorts the gathered elements and makes them the list's contents. `records` must hold exactly
// `columns` slots per id, and `columns` must lie in 1..kMaxSortFields, or the array would clamp it
// and no longer match the record size used here. Both new arrays are finished before the old ones
// are freed, so a failure leaves the list unchanged.
void TIDReferenceList::TakeSorted(std::vector<int32_t>& ids, std::vector<uint8_t>& records, int16_t columns) {
    const size_t count = ids.size();
    const size_t size = size_t(columns) * kSortSlotSize;
    TSortValueArray* values = NewSortValueArray(columns);
    TReferenceArray* references = nullptr;
    try {
        references = NewReferenceArray();
        switch (columns) {
        case 1:
            SortIDRefInline<1>(ids, records, values, fSortInfo);
            break;
        case 2:
            SortIDRefInline<2>(ids, records, values, fSortInfo);
            break;
        case 3:
            SortIDRefInline<3>(ids, records, values, fSortInfo);
            break;
        default:
            SortIDRefByIndex(ids, records, size, values, fSortInfo);
        }
        if (count > 0) {
            references->InsertElementsBefore(1, ids.data(), int32_t(count));
            // The records go straight to their slots, in their new order.
            values->SetArraySize(int32_t(count));
            for (size_t k = 0; k < count; ++k)
                std::memcpy(values->ElementPtrAt(int32_t(k + 1)), &records[k * size], size);
            values->fCount = uint32_t(count);
        }
    } catch (...) {
        FreeIfPresent(references);
        values->Free();
        throw;
    }
    FreeIfPresent(fReferences);
    fReferences = references;
    FreeIfPresent(fSortValues);
    fSortValues = values;
}

// Places the entity by its values when the list keeps them, otherwise at the end, and returns its
// 1-based index. Both arrays must have the same length on entry, since the position found in one
// is used in the other.
int32_t TIDReferenceList::InsertEntity(TEntity* entity) {
    if (!fReferences)
        fReferences = NewReferenceArray();
    if (fSortValues && fSortInfo) {
        TSortValueRecord record{};
        GetSortValues(entity, record.data());
        const int32_t at = fSortValues->FindInsertPosition(record.data(), fSortInfo);
        fReferences->InsertAt(at, entity->GetID());
        try {
            fSortValues->InsertAt(at, record.data());
        } catch (...) {
            // The id is taken out again when its value record can't be inserted, so the arrays
            // never differ in length.
            fReferences->DeleteElementsAt(at, 1);
            throw;
        }
        return at;
    }
    fReferences->Append(entity->GetID());
    return fReferences->GetSize();
}

// Reads the list again from the database through LoadByKey, which subclasses narrow to their part
// of the records. The old contents go first, so a walk that fails leaves the list empty.
void TIDReferenceList::Refresh() {
    ClearContents();
    IDRefCollect collect{this, {}, {}, 0, nullptr};
    if (fSortValues && fSortInfo)
        collect.columns = fSortValues->fColumnCount;
    LoadByKey(0, true, false, &CollectIDRefEntity, &collect);
    if (collect.columns > 0) {
        TakeSorted(collect.ids, collect.records, collect.columns);
    } else if (!collect.ids.empty()) {
        // Without value records the ids stay in the order in which the walk delivered them.
        if (!fReferences)
            fReferences = NewReferenceArray();
        fReferences->InsertElementsBefore(1, collect.ids.data(), int32_t(collect.ids.size()));
    }
    UpdateViewRowCount();
}

void TIDReferenceList::Sort() {
    IDRefIndicatorScope progress;
    // Only a list above the quiet limit gets a window: 1000 elements sort silently, 1001 show it.
    if (GetSize() > kIDRefQuietLimit) {
        progress.indicator = NewSortIndicator(kIDRefSortingText);
        progress.indicator->SetRange(0, 0, GetSize(), true);
    }
    SortInto(progress.indicator);
    // The window is gone before the view is asked to redraw.
    progress.Close();
    if (fListView)
        fListView->Invalidate();
}

void TIDReferenceList::SortInto(TIndicatorEvtHandler* indicator) {
    FailNil(fSortInfo);
    IDRefCollect collect{this, {}, {}, 0, indicator};
    // An empty description still gets one slot, which stays zero; CompareValues then finds no
    // column to compare and the order is kept.
    collect.columns = static_cast<int16_t>(std::clamp<int32_t>(fSortInfo->GetSize(), 1, kMaxSortFields));
    collect.ids.reserve(size_t(GetSize()));
    collect.records.reserve(size_t(GetSize()) * size_t(collect.columns) * kSortSlotSize);
    // Nothing of the list changes until every element is visited.
    EachEntityByIndex(true, &CollectIDRefEntity, &collect, 0);
    TakeSorted(collect.ids, collect.records, collect.columns);
    UpdateViewRowCount();
}

// Sorts in place by the values already stored, without loading entities, and carries the view's
// row heights along, which TakeSorted does not. It needs a value record for every id and fails
// otherwise.
void TIDReferenceList::ShellSort(TIndicatorEvtHandler* indicator) {
    FailNil(fSortValues);
    const int32_t n = GetSize();
    if (n > fSortValues->GetSize())
        Failure(kIDRefNoMemory, 0);
    int32_t h = 1;
    int32_t passes = 0;
    // Finds the first step of the series 4, 13, 40 ... that exceeds n, counting the passes. For n
    // = 20 it ends at h = 40 after 3; the sort divides before each pass and so uses 13, 4 and 1.
    do {
        h = 3 * h + 1;
        ++passes;
    } while (n >= h);
    // The exact number of indicator steps, which is n - h summed over all passes. For n = 20 the
    // passes take 7, 16 and 19 steps, together 42, and the formula gives (41 * 3 - 39) / 2 = 42.
    if (indicator)
        indicator->SetRange(0, 0, int32_t(((2 * int64_t(n) + 1) * passes - (h - 1)) / 2), true);

    // Ids, records and row heights are sorted in working copies and written
    // back together, also when the user cancels part way.
    const size_t size = size_t(fSortValues->fElementSize);
    std::vector<int32_t> ids(static_cast<size_t>(n));
    std::vector<uint8_t> records(static_cast<size_t>(n) * size);
    for (int32_t i = 1; i <= n; ++i) {
        ids[size_t(i - 1)] = IDAt(i);
        std::memcpy(&records[size_t(i - 1) * size], fSortValues->RecordAt(i), size);
    }
    std::vector<int16_t> heights;
    // Heights are worth moving only when the view has more than one run of them, and they can be
    // read only when it has a row for each element.
    const bool heightsTravel = fListView && fListView->fRowHeights && fListView->fRowHeights->fRunCount > 1 &&
                               fListView->fRowCount >= n;
    if (heightsTravel) {
        heights.resize(size_t(n));
        for (int32_t i = 1; i <= n; ++i)
            heights[size_t(i - 1)] = fListView->GetRowHeight(IDRefRow(i));
    }
    auto writeBack = [&] {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t id = ids[size_t(i - 1)];
            fReferences->ReplaceElementsAt(i, &id, 1);
            fSortValues->ReplaceElementsAt(i, &records[size_t(i - 1) * size], 1);
            // Only rows whose height really differs are set, which spares the view needless
            // changes.
            if (heightsTravel && fListView->GetRowHeight(IDRefRow(i)) != heights[size_t(i - 1)])
                fListView->SetRowHeight(IDRefRow(i), 1, heights[size_t(i - 1)]);
        }
    };
    std::vector<uint8_t> held(size);
    try {
        do {
            h /= 3;
            for (int32_t i = h + 1; i <= n; ++i) {
                std::memcpy(held.data(), &records[size_t(i - 1) * size], size);
                const int32_t heldID = ids[size_t(i - 1)];
                const int16_t heldHeight = heightsTravel ? heights[size_t(i - 1)] : 0;
                int32_t j = i;
                // Elements h apart move up until the held one fits. Going on only at >= 1 stops at
                // equal values, and j > h keeps j - h at 1 or above.
                while (j > h &&
                       fSortValues->CompareValues(&records[size_t(j - h - 1) * size], held.data(), fSortInfo) >= 1) {
                    std::memcpy(&records[size_t(j - 1) * size], &records[size_t(j - h - 1) * size], size);
                    ids[size_t(j - 1)] = ids[size_t(j - h - 1)];
                    if (heightsTravel)
                        heights[size_t(j - 1)] = heights[size_t(j - h - 1)];
                    j -= h;
                }
                std::memcpy(&records[size_t(j - 1) * size], held.data(), size);
                ids[size_t(j - 1)] = heldID;
                if (heightsTravel)
                    heights[size_t(j - 1)] = heldHeight;
                // The step may raise the cancel failure, so it comes after the held element has
                // been put down. At that moment the copies contain each element exactly once and
                // can be written back as they are.
                StepIDRefIndicator(indicator);
            }
        } while (h > 1);
    } catch (...) {
        writeBack();
        throw;
    }
    writeBack();
}

// Turns the order round without comparing anything. For 5 elements, 1 and 5 and then 2 and 4
// change places, and the middle one stays.
void TIDReferenceList::Reverse(bool redraw) {
    const int32_t n = GetSize();
    const bool values = fSortValues && fSortValues->GetSize() == n;
    for (int32_t i = 1; i <= n / 2; ++i) {
        fReferences->Swap(i, n - i + 1);
        if (values)
            fSortValues->Swap(i, n - i + 1);
    }
    // Each direction is flipped along with the elements, so the description still matches the
    // order and FindInsertPosition keeps finding the right places.
    if (fSortInfo) {
        const int32_t count = fSortInfo->GetSize();
        for (int32_t i = 1; i <= count; ++i)
            fSortInfo->SetAscending(i, fSortInfo->GetAt(i).ascending == 0 ? 1 : 0);
    }
    ShowSortColumn(redraw);
    if (redraw && fListView)
        fListView->Invalidate();
}

// Replaces the contents with the elements of another list, sorted under this list's description.
// The source must not be this list itself: the ids are deleted before the source is counted. Its
// entities must suit this list's GetSortValue.
void TIDReferenceList::FillFrom(TEntityList* source) {
    FailNil(fSortInfo);
    FailNil(source);
    const int16_t columns = static_cast<int16_t>(std::clamp<int32_t>(fSortInfo->GetSize(), 1, kMaxSortFields));
    if (fReferences && fReferences->GetSize() > 0)
        fReferences->DeleteElementsAt(1, fReferences->GetSize());
    if (!fSortValues || !fSortValues->HasColumnCount(columns)) {
        FreeIfPresent(fSortValues);
        fSortValues = nullptr;
        fSortValues = NewSortValueArray(columns);
    } else if (fSortValues->GetSize() > 0) {
        fSortValues->DeleteElementsAt(1, fSortValues->GetSize());
    }
    IDRefIndicatorScope progress;
    const int32_t count = source->GetSize();
    if (count > kIDRefQuietLimit) {
        progress.indicator = NewSortIndicator(kIDRefCollectingText);
        progress.indicator->SetRange(0, 0, count, true);
        progress.indicator->SetMessage(res::GetString(kIDRefSortingText), true);
    }
    IDRefCollect collect{this, {}, {}, columns, progress.indicator};
    // A negative count would turn into a huge size_t, so it is raised to 0 first.
    collect.ids.reserve(size_t(std::max(count, 0)));
    collect.records.reserve(size_t(std::max(count, 0)) * size_t(columns) * kSortSlotSize);
    try {
        source->LoadEntitiesByIndex(0, true, true, false, &CollectIDRefEntity, &collect);
    } catch (...) {
        // What was collected before the failure stays, in order.
        const std::exception_ptr caught = std::current_exception();
        // A cancel arrives here as well. If the user stops at element 300 of 5000, the 299 stored
        // before it are sorted and kept, and the failure still goes on to the caller.
        TakeSorted(collect.ids, collect.records, columns);
        std::rethrow_exception(caught);
    }
    TakeSorted(collect.ids, collect.records, columns);
    UpdateViewRowCount();
    progress.Close();
    if (fListView)
        fListView->Invalidate();
}

void TIDReferenceList::EntityAdded(TEntity* entity, bool, bool extend) {
    InsertEntity(entity);
    if (!fListView)
        return;
    // The row is looked up after the insertion, because the sort decides where the entity went.
    // The row must exist in the view before it can be selected.
    const int16_t row = IDRefRow(IdentityIndexOf(entity));
    fListView->InsertRowsBefore(row, 1);
    fListView->SelectRow(row, extend, true, false);
    fListView->RevealSelection(true);
}

// In a list with value records the change may have moved the entity, so its old entry is taken out
// and it is inserted anew at its place. Without them a known entity keeps its position and only an
// unknown one is appended.
void TIDReferenceList::EntityChanged(TEntity* entity, int32_t previousIndex, bool) {
    const int32_t at = IdentityIndexOf(entity);
    bool added = at == 0;
    if (fSortValues && fSortInfo) {
        if (at != 0) {
            fReferences->DeleteElementsAt(at, 1);
            if (at <= fSortValues->GetSize())
                fSortValues->DeleteElementsAt(at, 1);
        }
        InsertEntity(entity);
    } else if (added) {
        InsertEntity(entity);
    }
    // The selection is always scrolled into view.
    if (fListView)
        ShowChangedRow(IdentityIndexOf(entity), previousIndex, added, true);
}

void TIDReferenceList::EntityRemoved(TEntity* entity, bool flag) { RemoveAt(IdentityIndexOf(entity), flag); }

// ---- the walks

void TIDReferenceList::WalkAllRecords(bool byFile, bool release, bool lock, EntityProc proc, void* context) {
    FailNil(gCurrentDatabase);
    // One entity is made up front only to supply the record buffer and, for a walk by file, the
    // file number. The records themselves are read into further entities by IDRefRecordStep.
    IDRefScratch first{byFile ? CreateEntity() : NewEntity()};
    if (!first.entity)
        Failure(kIDRefNoMemory, 0);
    TakeRegisterUse(first.entity);
    IDRefImage image{first.entity->NewRecordBuffer()};
    if (!image.image)
        Failure(kIDRefNoMemory, 0);
    // The same choice between NewEntity and CreateEntity is passed on, so that the entities of the
    // steps fit the buffer made here.
    IDRefWalk walk{this, !byFile, release, proc, context};
    const int16_t fileNo = byFile ? first.entity->GetFileNo() : GetKeyFileNo();
    TKeySpec key;
    GetKeySpec(key);
    gCurrentDatabase->EachRecord(fileNo, key, lock ? gRecordLockMode : int16_t(0), image.image, false,
                                 &IDRefRecordStep, &walk);
}

void TIDReferenceList::LoadByKey(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkAllRecords(false, release, lock, proc, context);
}

void TIDReferenceList::LoadByFile(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkAllRecords(true, release, lock, proc, context);
}

// ---- sub-lists

void TSubIDReferenceList::InitSubIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                                 bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                                 int16_t fileNo, const TKeySpec& keySpec) {
    // Cleared before the base initialises, because InitIDReferenceList calls Free when it fails
    // and Free disposes of this image.
    fKeyImage = nullptr;
    InitIDReferenceList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        NewKeyImage();
        FailNil(fKeyImage);
    } catch (...) {
        Free();
        throw;
    }
}

void TSubIDReferenceList::Free() {
    DisposeRecordImage(fKeyImage);
    fKeyImage = nullptr;
    TIDReferenceList::Free();
}

// Copies into the existing image and never replaces it, so the source must be laid out like the
// list's key and be at least as long.
void TSubIDReferenceList::SetKeyImage(const void* source) { CopyIDRefImage(fKeyImage, source, fKeyImage); }

void TSubIDReferenceList::GetKeyImage(void* destination) { CopyIDRefImage(destination, fKeyImage, fKeyImage); }

// By key the list already knows its file; by file an entity has to be made to ask for its number,
// and it is freed again on return.
int16_t TSubIDReferenceList::WalkFileNo(bool byFile) {
    FailNil(gCurrentDatabase);
    if (!byFile)
        return GetKeyFileNo();
    // A walk by file goes through the data file of the list's kind.
    IDRefScratch first{CreateEntity()};
    if (!first.entity)
        Failure(kIDRefNoMemory, 0);
    TakeRegisterUse(first.entity);
    return first.entity->GetFileNo();
}

void TSubIDReferenceList::WalkPrefix(bool byFile, bool release, bool lock, EntityProc proc, void* context) {
    const int16_t fileNo = WalkFileNo(byFile);
    // The copied key image is both the starting key and the buffer of the search. How far the
    // search runs is settled by SearchGreaterEqual, as the step accepts each record it is given.
    IDRefImage image{NewIDRefImageLike(fKeyImage)};
    IDRefWalk walk{this, false, release, proc, context};
    TKeySpec key;
    GetKeySpec(key);
    gCurrentDatabase->SearchGreaterEqual(fileNo, key, lock ? gRecordLockMode : int16_t(0), image.image, false,
                                         &IDRefRecordStep, &walk);
}

void TSubIDReferenceList::LoadByKey(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkPrefix(false, release, lock, proc, context);
}

void TSubIDReferenceList::LoadByFile(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkPrefix(true, release, lock, proc, context);
}

void TSubRangeIDReferenceList::InitSubRangeIDReferenceList(uint32_t typeCode, TEntityTextGridView* listView,
                                                           bool unused, bool releaseEntities, bool keepsEntities,
                                                           int16_t keyFileNo, int16_t fileNo,
                                                           const TKeySpec& keySpec) {
    // The same order as in the sub-list: null first, then the base, whose failure path may already
    // come through Free.
    fEndKeyImage = nullptr;
    InitSubIDReferenceList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        NewEndKeyImage();
        FailNil(fEndKeyImage);
    } catch (...) {
        Free();
        throw;
    }
}

void TSubRangeIDReferenceList::Free() {
    DisposeRecordImage(fEndKeyImage);
    fEndKeyImage = nullptr;
    TSubIDReferenceList::Free();
}

// The end key takes its length from the start key, so the start key must exist first. No contents
// are copied; SetEndKeyImage supplies them.
void TSubRangeIDReferenceList::NewEndKeyImage() {
    FailNil(fKeyImage);
    fEndKeyImage = NewRecordImage(RecordImageLength(fKeyImage));
    FailNil(fEndKeyImage);
}

void TSubRangeIDReferenceList::SetEndKeyImage(const void* source) {
    CopyIDRefImage(fEndKeyImage, source, fEndKeyImage);
}

void TSubRangeIDReferenceList::GetEndKeyImage(void* destination) {
    CopyIDRefImage(destination, fEndKeyImage, fEndKeyImage);
}

void TSubRangeIDReferenceList::WalkRangeOf(bool byFile, bool release, bool lock, EntityProc proc, void* context) {
    const int16_t fileNo = WalkFileNo(byFile);
    // Both bounds are copied, each into an owner of its own, so when making the second one fails
    // the first is still disposed of.
    IDRefImage low{NewIDRefImageLike(fKeyImage)};
    IDRefImage high{NewIDRefImageLike(fEndKeyImage)};
    IDRefWalk walk{this, false, release, proc, context};
    TKeySpec key;
    GetKeySpec(key);
    gCurrentDatabase->EachInRange(low.image, high.image, fileNo, key, lock ? gRecordLockMode : int16_t(0), false,
                                  &IDRefRecordStep, &walk);
}

void TSubRangeIDReferenceList::LoadByKey(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkRangeOf(false, release, lock, proc, context);
}

void TSubRangeIDReferenceList::LoadByFile(int16_t, bool release, bool lock, EntityProc proc, void* context) {
    WalkRangeOf(true, release, lock, proc, context);
}
