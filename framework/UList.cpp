/*
 * Keeps growable arrays of fixed-size elements in one resizable memory block, and builds object
 * lists, sorted lists and file lists on them. Elements are numbered from 1, and 0 stands for not
 * found. The linked list beneath an array does not hold its elements: it holds the records of the
 * searches now running. Insertions and deletions shift those records, so a callback may change the
 * array it is walking, and a free asked for meanwhile is put off. Lists store bare pointers, and a
 * plain Free leaves the objects alive.
 */
#include "UList.h"

#include <algorithm>
#include <cstring>

#include "UFailure.h"

MA_DEFINE_CLASS(TPtrBasedDoublyLinkedList, TMAObject)
MA_DEFINE_CLASS(TDynamicArray, TPtrBasedDoublyLinkedList)
MA_DEFINE_CLASS(TList, TDynamicArray)
MA_DEFINE_CLASS(TSortedList, TList)
MA_DEFINE_CLASS(TFSSpecList, TDynamicArray)

namespace {

constexpr int32_t kOutOfMemoryUList = -108;
constexpr int32_t kInitialGrowthStep = 6;

// Links an iterator record into the array for the life of a search and
// unlinks it on every way out, failures included.
class LinkedIterator {
public:
    LinkedIterator(TDynamicArray& array, int32_t low, int32_t high, bool forward) : array_(array) {
        record.low = low;
        record.high = high;
        record.forward = forward;
        record.current = forward ? low : high;
        array_.TPtrBasedDoublyLinkedList::InsertFirst(&record);
    }
    ~LinkedIterator() { array_.TPtrBasedDoublyLinkedList::RemoveNode(&record); }
    LinkedIterator(const LinkedIterator&) = delete;
    LinkedIterator& operator=(const LinkedIterator&) = delete;

    ArrayIteratorRecord record;

private:
    TDynamicArray& array_;
};

// Carries out a free requested while iterating, once no iteration is left.
void FreeIfPending(TDynamicArray& array) {
    // Searches can nest, so only the outermost one finds no record left and frees the array. The
    // array may be gone on return.
    if (array.fFreePending && !array.IteratorsActive())
        array.Free();
}

} // namespace

// ---- TPtrBasedDoublyLinkedList

void TPtrBasedDoublyLinkedList::InitList() {
    Initialize();
    fFirst = nullptr;
    fLast = nullptr;
}

void TPtrBasedDoublyLinkedList::InsertFirst(TDoublyLinkedNode* node) {
    node->previous = nullptr;
    node->next = fFirst;
    if (fFirst)
        fFirst->previous = node;
    else
        fLast = node;
    fFirst = node;
}

void TPtrBasedDoublyLinkedList::RemoveNode(TDoublyLinkedNode* node) {
    (node->previous ? node->previous->next : fFirst) = node->next;
    (node->next ? node->next->previous : fLast) = node->previous;
    node->next = node->previous = nullptr;
}

void TPtrBasedDoublyLinkedList::EachNode(NodeProc proc, void* userData) {
    for (TDoublyLinkedNode* node = fFirst; node;) {
        // Read before the call, so proc may unlink or free its own node.
        TDoublyLinkedNode* next = node->next;
        proc(node, userData);
        node = next;
    }
}

// ---- TDynamicArray

void TDynamicArray::InitDynamicArray(int32_t initialCount, int16_t elementSize) {
    // The qualified call cannot land in TList::InitList, which itself calls this method.
    TPtrBasedDoublyLinkedList::InitList();
    fCount = 0;
    fStorage = mm::NewHandle(0);
    FailNilHandle(fStorage);
    mm::HLock(fStorage);
    fGrowthStep = kInitialGrowthStep;
    fCapacity = 0;
    fElementSize = elementSize;
    // Slots are a power of two in size so that an index becomes an offset by shifting: 6-byte
    // elements give shift 3 and 8-byte slots. elementSize must be at least 1.
    fShift = 0;
    while (((elementSize - 1) >> fShift) != 0)
        ++fShift;
    SetArraySize(initialCount);
}

int32_t TDynamicArray::GetSize() { return static_cast<int32_t>(fCount); }

bool TDynamicArray::IsEmpty() { return fCount == 0; }

// Makes room for count elements without touching fCount. Rounding goes past an exact multiple:
// with step 6, 5 becomes 6 but 6 becomes 12. Small changes then leave the block alone: at capacity
// 12, counts 7 to 12 return early and 6 rounds back to 12, so shrinking starts at 5.
void TDynamicArray::SetArraySize(int32_t count) {
    if (fCapacity >= count && fCapacity - count < fGrowthStep)
        return;
    if (fGrowthStep != 0)
        count = count + fGrowthStep - ((count + fGrowthStep) % fGrowthStep);
    if (count != fCapacity) {
        // The block stays locked except here, where resizing may move it, so pointers from
        // ElementPtrAt hold only until the next resize.
        mm::HUnlock(fStorage);
        mm::SetHandleSize(fStorage, count << fShift);
        const bool resized = mm::MemError() == 0;
        mm::HLock(fStorage);
        if (!resized) {
            // A block that cannot shrink is kept as it is; one that cannot
            // grow fails before anything is written beyond it.
            if (count > fCapacity)
                Failure(kOutOfMemoryUList, 0);
            return;
        }
        fGrowthStep = std::max(count / 10, kInitialGrowthStep);
    }
    fCapacity = count;
}

void* TDynamicArray::ElementPtrAt(int32_t index) {
    return *fStorage + (static_cast<ptrdiff_t>(index - 1) << fShift);
}

// Keeps running searches in step with moved elements. Forward at 3, deleting 3 sets current to 2,
// so the next step reaches the old element 4 in its new place; inserting before 3 sets current to
// 4, so the newcomer is skipped. Backward, a change at current itself leaves it alone, as the next
// step goes down anyway. Elements appended behind high stay out of the search.
void TDynamicArray::AdjustIterators(int32_t index, int32_t count, bool inserted) {
    const int32_t delta = inserted ? count : -count;
    for (TDoublyLinkedNode* node = fFirst; node; node = node->next) {
        auto* it = static_cast<ArrayIteratorRecord*>(node);
        if (inserted ? it->low >= index : index < it->low)
            it->low += delta;
        if (it->forward ? it->current >= index : index < it->current)
            it->current += delta;
        if (it->high >= index)
            it->high += delta;
    }
}

void TDynamicArray::InsertElementsBefore(int32_t index, const void* source, int32_t count) {
    // Grown first: a failure raises here, before fCount or an element has changed. source must lie
    // outside this array, because growing can move the block and the memmove shifts its contents.
    SetArraySize(static_cast<int32_t>(fCount) + count);
    const int32_t moved = static_cast<int32_t>(fCount) - index + 1;
    if (moved > 0)
        std::memmove(ElementPtrAt(index + count), ElementPtrAt(index), static_cast<size_t>(moved) << fShift);
    std::memcpy(ElementPtrAt(index), source, SpanBytes(count));
    fCount += static_cast<uint32_t>(count);
    if (IteratorsActive())
        AdjustIterators(index, count, true);
}

// The source's last element ends at its element size, not at the next
// slot: a single 6-byte element handed in is 6 bytes long.
size_t TDynamicArray::SpanBytes(int32_t count) const {
    return count > 0 ? (static_cast<size_t>(count - 1) << fShift) + static_cast<size_t>(fElementSize) : 0;
}

void TDynamicArray::ReplaceElementsAt(int32_t index, const void* source, int32_t count) {
    std::memcpy(ElementPtrAt(index), source, SpanBytes(count));
}

void TDynamicArray::GetElementsAt(int32_t index, void* destination, int32_t count) {
    std::memcpy(destination, ElementPtrAt(index), SpanBytes(count));
}

void TDynamicArray::DeleteElementsAt(int32_t index, int32_t count) {
    const int32_t moved = static_cast<int32_t>(fCount) - (index + count) + 1;
    if (moved > 0)
        std::memmove(ElementPtrAt(index), ElementPtrAt(index + count), static_cast<size_t>(moved) << fShift);
    // Only after the move, since shrinking cuts off the end of the block, where the last elements
    // lay.
    SetArraySize(static_cast<int32_t>(fCount) - count);
    fCount -= static_cast<uint32_t>(count);
    if (IteratorsActive())
        AdjustIterators(index, count, false);
}

// The elements are copied as raw slots, so both arrays must have the same element size.
void TDynamicArray::AppendArray(TDynamicArray* other) {
    if (!other->IsEmpty())
        InsertElementsBefore(static_cast<int32_t>(fCount) + 1, other->ElementPtrAt(1),
                             static_cast<int32_t>(other->fCount));
}

int32_t TDynamicArray::FirstIndexThat(IndexTest test, void* userData, bool forward) {
    if (fCount == 0)
        return 0;
    int32_t current;
    {
        // Bounds are read afresh each step: the test may insert or delete.
        LinkedIterator it(*this, 1, static_cast<int32_t>(fCount), forward);
        ArrayIteratorRecord& r = it.record;
        // A deletion that takes the current element and all before it moves
        // the position below the bounds; it resumes at the bound, never at an
        // index outside the array.
        if (forward) {
            for (r.current = r.low; r.current <= r.high; r.current = std::max(r.current + 1, r.low))
                if (test(r.current, userData))
                    break;
        } else {
            for (r.current = r.high; r.current >= r.low; r.current = std::min(r.current - 1, r.high))
                if (test(r.current, userData))
                    break;
        }
        current = r.current;
    }
    // Over an unchanged array, a search without a match ends at fCount + 1 or at 0, and both give
    // 0. Worked out before FreeIfPending, after which the array may no longer exist.
    const int32_t result = current >= 1 && current <= static_cast<int32_t>(fCount) ? current : 0;
    FreeIfPending(*this);
    return result;
}

// During a search the object must stay, as the loop still reads its fields. Emptying it ends the
// loop at its next step: with 5 elements, high drops from 5 to 0, below low. FirstIndexThat
// completes the free once no search is left.
void TDynamicArray::Free() {
    if (IteratorsActive()) {
        fFreePending = true;
        if (fCount > 0)
            DeleteElementsAt(1, static_cast<int32_t>(fCount));
        return;
    }
    if (fStorage)
        mm::DisposeHandle(fStorage);
    fStorage = nullptr;
    TPtrBasedDoublyLinkedList::Free();
}

// ---- TList

namespace {

struct ElementSearch {
    TList* list;
    TList::ElementTest test;
    void* userData;
};

bool TestElementAt(int32_t index, void* userData) {
    auto* search = static_cast<ElementSearch*>(userData);
    return search->test(search->list->At(index), search->userData);
}

struct EachCall {
    TList::ElementProc proc;
    void* userData;
};

bool CallAndContinue(TMAObject* element, void* userData) {
    auto* call = static_cast<EachCall*>(userData);
    call->proc(element, call->userData);
    return false;
}

} // namespace

void TList::InitList() { InitDynamicArray(0, static_cast<int16_t>(sizeof(TMAObject*))); }

TMAObject* TList::At(int32_t index) {
    TMAObject* element;
    std::memcpy(&element, ElementPtrAt(index), sizeof element);
    return element;
}

void TList::AtPut(int32_t index, TMAObject* element) { std::memcpy(ElementPtrAt(index), &element, sizeof element); }

TMAObject* TList::First() { return fCount == 0 ? nullptr : At(1); }
TMAObject* TList::Last() { return fCount == 0 ? nullptr : At(static_cast<int32_t>(fCount)); }

TMAObject* TList::FirstThat(ElementTest test, void* userData, bool forward, int32_t& index) {
    ElementSearch search{this, test, userData};
    // The list may be freed by the test; the element is read before that.
    TMAObject* found = nullptr;
    struct Recording {
        ElementSearch* search;
        TMAObject** found;
    } recording{&search, &found};
    index = FirstIndexThat(
        [](int32_t at, void* data) {
            auto* r = static_cast<Recording*>(data);
            if (!TestElementAt(at, r->search))
                return false;
            *r->found = r->search->list->At(at);
            return true;
        },
        &recording, forward);
    return index != 0 ? found : nullptr;
}

// proc may delete the element it is given; the running search is adjusted and still reaches the
// rest.
void TList::Each(ElementProc proc, void* userData) {
    EachCall call{proc, userData};
    int32_t index = 0;
    FirstThat(&CallAndContinue, &call, true, index);
}

TMAObject* TList::FindFirst(ElementTest test, void* userData) {
    int32_t index = 0;
    return FirstThat(test, userData, true, index);
}

TMAObject* TList::FindLast(ElementTest test, void* userData) {
    int32_t index = 0;
    return FirstThat(test, userData, false, index);
}

int32_t TList::IdentityIndexOf(TMAObject* element) {
    if (!element)
        return 0;
    for (int32_t i = 1; i <= static_cast<int32_t>(fCount); ++i)
        if (At(i) == element)
            return i;
    return 0;
}

int32_t TList::IndexOf(TMAObject* element) { return IdentityIndexOf(element); }

void TList::InsertBefore(int32_t index, TMAObject* element) { InsertElementsBefore(index, &element, 1); }
void TList::InsertFirst(TMAObject* element) { InsertBefore(1, element); }
void TList::InsertLast(TMAObject* element) { InsertBefore(static_cast<int32_t>(fCount) + 1, element); }
void TList::Insert(TMAObject* element) { InsertLast(element); }
// Push and Pop both work at the end, which makes the list a stack. TSortedList replaces Insert but
// not this.
void TList::Push(TMAObject* element) { InsertLast(element); }

void TList::AtDelete(int32_t index) { DeleteElementsAt(index, 1); }

void TList::Delete(TMAObject* element) {
    // Looks for the pointer itself: a sorted list's IndexOf may give another element that merely
    // compares equal.
    if (const int32_t index = IdentityIndexOf(element); index != 0)
        AtDelete(index);
}

void TList::DeleteAll() {
    if (fCount > 0)
        DeleteElementsAt(1, static_cast<int32_t>(fCount));
}

TMAObject* TList::Pop() {
    if (fCount == 0)
        return nullptr;
    TMAObject* element = Last();
    AtDelete(static_cast<int32_t>(fCount));
    return element;
}

void TList::FreeAllElements() {
    Each([](TMAObject* element, void*) { FreeIfPresent(element); }, nullptr);
    DeleteAll();
}

void TList::FreeAll() {
    FreeAllElements();
    Free();
}

// Shell sort with gaps 1, 4, 13, 40 and so on: for 10 elements the first loop ends at 13 and the
// passes use 4, then 1. Equal elements may change their order. The comparison must leave the list
// alone, since count is read once and v is out of its slot while others shift.
void TList::SortBy(Comparison comparison, void* userData) {
    const int32_t count = static_cast<int32_t>(fCount);
    int32_t gap = 1;
    while (gap <= count)
        gap = 3 * gap + 1;
    for (gap /= 3; gap >= 1; gap /= 3) {
        for (int32_t i = gap + 1; i <= count; ++i) {
            TMAObject* v = At(i);
            int32_t j = i;
            while (j > gap && comparison(At(j - gap), v, userData) > 0) {
                AtPut(j, At(j - gap));
                j -= gap;
            }
            AtPut(j, v);
        }
    }
}

// ---- TSortedList

void TSortedList::InitSortedList() { TList::InitList(); }

// The base order is by address, so 0 means the same pointer.
int16_t TSortedList::Compare(TMAObject* a, TMAObject* b) {
    const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x > y ? 1 : x < y ? -1 : 0;
}

// Binary search over a list already in the comparison's order; a negative result means the sought
// element belongs before the candidate. On a miss index is the insertion point: for 25 in 10, 20,
// 30, 40 it tries 2, then 3, and stops with 3, in front of 30; for 50 it gives 5. Among equal
// elements it takes whichever it meets first: of three, the second.
TMAObject* TSortedList::Search(SearchComparison comparison, void* userData, int32_t& index) {
    if (fCount == 0) {
        index = 1;
        return nullptr;
    }
    int32_t middle = 1;
    int16_t c = 0;
    {
        LinkedIterator it(*this, 1, static_cast<int32_t>(fCount), true);
        ArrayIteratorRecord& r = it.record;
        do {
            middle = (r.low + r.high) / 2;
            c = comparison(At(middle), userData);
            if (c < 0)
                r.high = middle - 1;
            else
                r.low = middle + 1;
        } while (c != 0 && r.low <= r.high);
    }
    TMAObject* result = nullptr;
    if (c == 0) {
        result = At(middle);
        index = middle;
    } else {
        index = c > 0 ? middle + 1 : middle;
    }
    // Reached only when the comparison shrank the list while searching.
    if (index < 1 || index > static_cast<int32_t>(fCount) + 1)
        index = 0;
    return result;
}

TMAObject* TSortedList::SearchElement(SearchComparison comparison, void* userData) {
    int32_t index = 0;
    return Search(comparison, userData, index);
}

namespace {

struct CompareWith {
    TSortedList* list;
    TMAObject* element;
};

int16_t CompareElementWith(TMAObject* candidate, void* userData) {
    auto* with = static_cast<CompareWith*>(userData);
    // The sought element goes first so that the sign is the one Search expects; swapped, it would
    // turn to the wrong half.
    return with->list->Compare(with->element, candidate);
}

} // namespace

int32_t TSortedList::IndexOf(TMAObject* element) {
    CompareWith with{this, element};
    int32_t index = 0;
    return Search(&CompareElementWith, &with, index) ? index : 0;
}

void TSortedList::Insert(TMAObject* element) {
    CompareWith with{this, element};
    int32_t index = 0;
    // The result does not matter: hit or miss, index is where to insert. An equal newcomer goes in
    // front of the match, and an empty list gives 1.
    Search(&CompareElementWith, &with, index);
    InsertBefore(index, element);
}

void TSortedList::Sort() {
    SortBy([](TMAObject* a, TMAObject* b, void* list) -> int32_t { return static_cast<TSortedList*>(list)->Compare(a, b); },
           this);
}

// ---- TFSSpecList

void TFSSpecList::InitFSSpecList() { InitDynamicArray(0, static_cast<int16_t>(sizeof(files::FSSpec))); }

void TFSSpecList::AppendSpec(const files::FSSpec& spec) {
    InsertElementsBefore(static_cast<int32_t>(fCount) + 1, &spec, 1);
}

void TFSSpecList::EachSpec(SpecProc proc, void* userData) {
    struct Call {
        TFSSpecList* list;
        SpecProc proc;
        void* userData;
    } call{this, proc, userData};
    FirstIndexThat(
        [](int32_t index, void* data) {
            auto* c = static_cast<Call*>(data);
            // proc gets a copy because a pointer into the block could go stale if proc changed the
            // array.
            files::FSSpec copy;
            c->list->GetElementsAt(index, &copy, 1);
            c->proc(copy, c->userData);
            return false;
        },
        &call, true);
}

// ---- creation

TList* NewList() {
    auto* list = static_cast<TList*>(NewObjectOfClass(&TList::ClassRef()));
    FailNil(list);
    list->InitList();
    return list;
}

// Frees the elements along with the list. The nil result lets a caller clear its pointer in the
// same statement.
TList* FreeAllIfPresent(TList* list) {
    if (list)
        list->FreeAll();
    return nullptr;
}
