// The kernel's containers: a dynamic array of fixed-size elements with
// 1-based indices, its sorted variant, pointer and integer lists, and
// iterators that stay valid while the array changes under them.
//
// Element i lives at data + ((i - 1) << slotShift); a slot is the element size
// raised to the next power of two, the element fills its first bytes. Indices
// are never checked against the count: callers pass valid indices.
//
// The allocated count grows and shrinks in whole blocks (8 slots by
// default). A negative block size also makes RemoveAll and the destructor
// release the storage. The storage underneath grows by half again each time
// it is outgrown and is given back only when a quarter or less of it is
// still allocated, so that filling an array of n elements copies O(n)
// bytes, not O(n^2) (a list of ten thousand orders would otherwise be copied
// twelve hundred times over).
//
// Nothing here locks; an array and its iterators belong to one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class CStream_AC;
class CArrayIterator_AC;

class CDynamicArray_AC {
public:
    // Called with a 1-based index; 0 means "this is the one". For a sorted
    // search it answers the sign of (sought key - element at index).
    using SearchCallback = int16_t (*)(int32_t index, void* userData);
    // Compares two elements given by address; negative, 0 or positive.
    using CompareFunction = int16_t (*)(const void* a, const void* b, void* context);

    CDynamicArray_AC(int32_t initialCount, uint16_t elementSize);
    // Same fields and a byte copy of the whole storage; no iterators.
    CDynamicArray_AC(const CDynamicArray_AC& other);
    CDynamicArray_AC& operator=(const CDynamicArray_AC&) = delete;
    // Tells the iterators that everything was removed and that the array is
    // gone, then releases the storage.
    virtual ~CDynamicArray_AC();

    virtual CDynamicArray_AC* Clone() const;
    // Reads element size, slot shift (16-bit each) and block size (32-bit),
    // then releases the storage; meant for empty arrays. A slot shift that
    // does not fit the element size throws -32001 and leaves the array as it was.
    virtual void ReadFrom(CStream_AC& stream);
    virtual void WriteTo(CStream_AC& stream) const;
    virtual void AddElement(const void* element);
    // Linear: the first index where callback answers 0 (true); otherwise
    // false with index = count + 1. The walk survives removals by callback.
    virtual bool Search(SearchCallback callback, void* userData, int32_t& index) const;
    // First index whose element has the same bytes; 0 when none.
    virtual int32_t GetIdenticalIndex(const void* element) const;
    // First index whose element compares equal; 0 when none.
    virtual int32_t GetSameIndex(const void* element) const;
    virtual int16_t CompareElements(const void* a, const void* b) const;
    // Quicksort with a random pivot; not stable.
    virtual void Sort();
    virtual void SortWith(CompareFunction compare, void* context);

    // Sets the allocated count to hold at least count slots (in whole
    // blocks). Without mayShrink it never gets smaller; with it, it shrinks
    // only when a whole block or more would be free. The storage follows
    // geometrically (see above). Allocation failure throws 100, except in a
    // shrink, where the old block simply stays in use.
    void SetAllocatedCount(int32_t count, bool mayShrink);
    void* GetElementPtr(int32_t index) const
    {
        return fData.get() + (static_cast<std::ptrdiff_t>(index - 1) << fSlotShift);
    }
    // Inserts n elements read from source before element index (count + 1
    // appends). Never sorts, also not on a sorted array.
    void InsertElementsAt(int32_t index, const void* source, int32_t n);
    void RemoveElementsAt(int32_t index, int32_t n);
    // Removes the element found by GetIdenticalIndex; nothing when absent.
    void RemoveElement(const void* element);
    // Copies the last element to out and removes it; nothing when empty.
    void RemoveLast(void* out);
    void RemoveAll();
    void AppendArray(const CDynamicArray_AC& other);

    CArrayIterator_AC* AttachIterator(CArrayIterator_AC* iterator) const;
    void DetachIterator(CArrayIterator_AC* iterator) const;

    int32_t GetCount() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    int32_t GetAllocatedCount() const { return fAllocated; }
    int32_t GetBlockSize() const { return fBlockSize; }
    void SetBlockSize(int32_t blockSize) { fBlockSize = blockSize; }
    uint16_t GetElementSize() const { return fElementSize; }
    uint16_t GetSlotShift() const { return fSlotShift; }

protected:
    // The adapter through which searches compare a key element with element
    // index: answers CompareElements(key, element at index).
    struct KeySearch {
        const CDynamicArray_AC* array;
        const void* key;
    };
    static int16_t CompareKeyCallback(int32_t index, void* keySearch);

    // Quicksort over 1..count with a comparison of element addresses.
    template <class Less>
    void QuickSort(Less compare);

private:
    struct FreeStorage {
        void operator()(std::byte* p) const { std::free(p); }
    };

    void NotifyInserted(int32_t index, int32_t n) const;
    void NotifyRemoved(int32_t index, int32_t n) const;
    void SwapElements(int32_t a, int32_t b, std::byte* scratch);
    // Moves the elements into new storage of `capacity` slots; false when
    // there is no memory for it (nothing has changed then).
    bool MoveToStorage(int32_t capacity);
    void ReleaseStorage();

    std::unique_ptr<std::byte, FreeStorage> fData;
    mutable CArrayIterator_AC* fIterators = nullptr;
    int32_t fCount = 0;
    int32_t fBlockSize = 8;
    int32_t fAllocated = 0;
    // Slots in the storage block: at least fAllocated.
    int32_t fCapacity = 0;
    uint16_t fElementSize;
    uint16_t fSlotShift;
};

// Keeps the storage from shrinking while many elements are removed, then
// resizes it once when it ends.
class CDynamicArrayShrinkGuard {
public:
    explicit CDynamicArrayShrinkGuard(CDynamicArray_AC& array);
    ~CDynamicArrayShrinkGuard();
    CDynamicArrayShrinkGuard(const CDynamicArrayShrinkGuard&) = delete;
    CDynamicArrayShrinkGuard& operator=(const CDynamicArrayShrinkGuard&) = delete;

private:
    CDynamicArray_AC& fArray;
    int32_t fBlockSize;
};

// Kept in the order of CompareElements: bisection search, sorted insertion.
class CSortedDynamicArray_AC : public CDynamicArray_AC {
public:
    using CDynamicArray_AC::CDynamicArray_AC;

    CDynamicArray_AC* Clone() const override;
    // Inserts in front of the equal element the bisection meets, so the
    // order among equal elements is not the order of insertion.
    void AddElement(const void* element) override;
    // Bisection; callback answers the sign of (sought key - element). Not
    // found: false with the insertion point (1 for an empty array).
    bool Search(SearchCallback callback, void* userData, int32_t& index) const override;
    // The equal run around the found element first, then the whole array
    // (which finds elements whose key changed after they were inserted).
    int32_t GetIdenticalIndex(const void* element) const override;
    int32_t GetSameIndex(const void* element) const override;
};

// Pointer elements, sorted by CompareVoids (address order by default).
class CSortedVoidList_AC : public CSortedDynamicArray_AC {
public:
    // Pointer answers 0 for "found" (for a sorted list: the sign of key - element).
    using MatchFunction = int16_t (*)(void* element, void* data);
    using CompareVoidsFunction = int16_t (*)(void* a, void* b, void* context);

    explicit CSortedVoidList_AC(int32_t initialCount = 0);

    CDynamicArray_AC* Clone() const override;
    int16_t CompareElements(const void* a, const void* b) const override;
    void Sort() override;
    virtual int16_t CompareVoids(void* a, void* b) const;

    void* GetVoidAt(int32_t index) const { return *static_cast<void* const*>(GetElementPtr(index)); }
    // The class's Search with match as the callback; the element or null.
    void* FirstThat(MatchFunction match, void* data, int32_t& index) const;
};

// Pointer elements in insertion order; searches are linear.
class CVoidList_AC : public CSortedVoidList_AC {
public:
    using CSortedVoidList_AC::CSortedVoidList_AC;

    CDynamicArray_AC* Clone() const override;
    void AddElement(const void* element) override;
    bool Search(SearchCallback callback, void* userData, int32_t& index) const override;
    // Here compare is given the two pointers themselves, not their addresses.
    void SortWith(CompareFunction compare, void* context) override;
};

// Signed 32-bit integers in signed numeric order.
class CSortedLongintList_AC : public CSortedDynamicArray_AC {
public:
    explicit CSortedLongintList_AC(int32_t initialCount = 0);

    CDynamicArray_AC* Clone() const override;
    int16_t CompareElements(const void* a, const void* b) const override;
    virtual int16_t Compare(int32_t a, int32_t b) const;

    int32_t GetLongAt(int32_t index) const { return *static_cast<const int32_t*>(GetElementPtr(index)); }
    void AddLong(int32_t value) { AddElement(&value); }
    int32_t GetIndexOf(int32_t value) const { return GetIdenticalIndex(&value); }
};

class CLongintList_AC : public CSortedLongintList_AC {
public:
    using CSortedLongintList_AC::CSortedLongintList_AC;

    CDynamicArray_AC* Clone() const override;
    void AddElement(const void* element) override;
    bool Search(SearchCallback callback, void* userData, int32_t& index) const override;
};

class CIterator_AC {
public:
    virtual ~CIterator_AC() = default;
};

// Walks a range of an array. Registered on the array from construction until
// destruction (or until the array dies, which leaves it at the end with no
// array); inserts and removals adjust its range and position, so removing
// the current element during a forward walk makes Next yield the one after.
class CArrayIterator_AC : public CIterator_AC {
public:
    // last is clamped to 0..count, first to 1..last + 1; an empty range is 0..0.
    CArrayIterator_AC(const CDynamicArray_AC& array, int32_t first, int32_t last, bool forward = true);
    explicit CArrayIterator_AC(const CDynamicArray_AC& array, bool forward = true);
    CArrayIterator_AC(const CArrayIterator_AC&) = delete;
    CArrayIterator_AC& operator=(const CArrayIterator_AC&) = delete;
    ~CArrayIterator_AC() override;

    // Forward: current + 1 while current < last, else 0; backward likewise.
    // The derived iterators hide it with a Next that answers the new element.
    void Next();
    virtual void ElementsInserted(int32_t index, int32_t n);
    virtual void ElementsRemoved(int32_t index, int32_t n);
    virtual void ArrayDeleted();

    int32_t GetCurrentIndex() const { return fCurrent; }
    int32_t GetFirst() const { return fFirst; }
    int32_t GetLast() const { return fLast; }
    bool IsForward() const { return fForward; }
    const CDynamicArray_AC* GetArray() const { return fArray; }

protected:
    int32_t fCurrent = 0;
    int32_t fFirst = 0;
    int32_t fLast = 0;

private:
    friend class CDynamicArray_AC;
    CArrayIterator_AC* fNextIterator = nullptr;
    const CDynamicArray_AC* fArray;
    bool fForward;
};

// Adds the address of the current element (null at the end). It is taken
// from the array when asked, so it stays right when the storage moves.
class CCommonArrayIterator_AC : public CArrayIterator_AC {
public:
    using CArrayIterator_AC::CArrayIterator_AC;

    void Reset();
    void* GetElementAddress() const
    {
        return GetArray() && fCurrent > 0 ? GetArray()->GetElementPtr(fCurrent) : nullptr;
    }
    void* Next()
    {
        CArrayIterator_AC::Next();
        return GetElementAddress();
    }
};

// The current element read as a pointer (null at the end).
class CCommonVoidIterator_AC : public CCommonArrayIterator_AC {
public:
    using CCommonArrayIterator_AC::CCommonArrayIterator_AC;

    void* Current() const
    {
        void* address = GetElementAddress();
        return address ? *static_cast<void**>(address) : nullptr;
    }
    void* Next()
    {
        CArrayIterator_AC::Next();
        return Current();
    }
};
