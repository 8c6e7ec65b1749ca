/*
 * Stores fixed-size elements by value in one malloc block, indexed from 1, and moves them as raw
 * bytes, so no constructors or destructors run for them. fAllocated is the count the block-size
 * rule asks for, while fCapacity is what the block really holds and may be larger. Insertions and
 * removals finish the array's own state first and then notify the attached iterators, which shift
 * their positions so a loop can go on while the array changes. Sorted arrays find an element's
 * place by binary search through CompareElements; the unsorted list classes append and search from
 * the front instead.
 */
#include "CDynamicArray_AC.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "CException_AC.h"
#include "CStream_AC.h"

#include <stdlib.h> // arc4random_uniform

namespace {

// The smallest s with (elementSize - 1) >> s == 0: slots are the element size
// raised to the next power of two.
uint16_t SlotShiftFor(uint16_t elementSize)
{
    // 12 bytes give shift 4, so slots of 16; 8 bytes give shift 3 and no padding. Size 0 is
    // answered separately because 0 - 1u wraps to the largest unsigned value and the loop would
    // not end properly.
    uint16_t shift = 0;
    if (elementSize == 0)
        return 0;
    while (((elementSize - 1u) >> shift) != 0)
        ++shift;
    return shift;
}

int16_t Sign(int value)
{
    return static_cast<int16_t>(value < 0 ? -1 : (value > 0 ? 1 : 0));
}

} // namespace

CDynamicArray_AC::CDynamicArray_AC(int32_t initialCount, uint16_t elementSize)
    : fElementSize(elementSize), fSlotShift(SlotShiftFor(elementSize))
{
    SetAllocatedCount(initialCount, true);
}

CDynamicArray_AC::CDynamicArray_AC(const CDynamicArray_AC& other)
    : fCount(other.fCount),
      fBlockSize(other.fBlockSize),
      fElementSize(other.fElementSize),
      fSlotShift(other.fSlotShift)
{
    if (other.fAllocated > 0) {
        // The copy gets room for fAllocated slots, not for the spare capacity behind them, and
        // only the used slots are copied. Iterators stay with the source array.
        const size_t bytes = static_cast<size_t>(other.fAllocated) << fSlotShift;
        fData.reset(static_cast<std::byte*>(std::malloc(bytes)));
        if (!fData)
            ThrowACMemFullError();
        std::memcpy(fData.get(), other.fData.get(), static_cast<size_t>(other.fCount) << fSlotShift);
        fAllocated = other.fAllocated;
        fCapacity = other.fAllocated;
    }
}

CDynamicArray_AC::~CDynamicArray_AC()
{
    NotifyRemoved(1, fCount);
    CArrayIterator_AC* iterator = fIterators;
    fIterators = nullptr;
    // The link is read before the iterator is cut loose. ArrayDeleted clears its array pointer, so
    // an iterator that outlives the array does not try to detach from it later.
    while (iterator) {
        CArrayIterator_AC* next = iterator->fNextIterator;
        iterator->fNextIterator = nullptr;
        iterator->ArrayDeleted();
        iterator = next;
    }
}

CDynamicArray_AC* CDynamicArray_AC::Clone() const
{
    return new CDynamicArray_AC(*this);
}

void CDynamicArray_AC::ReadFrom(CStream_AC& stream)
{
    const auto elementSize = static_cast<uint16_t>(stream.ReadShort());
    const auto slotShift = static_cast<uint16_t>(stream.ReadShort());
    const int32_t blockSize = stream.ReadLong();
    // A stored header whose slot shift does not belong to its element size
    // would put elements outside their storage.
    if (slotShift != SlotShiftFor(elementSize))
        ThrowACError(ACErr::kBadLength);
    // Members change only after the whole header has been read and checked, so a failure up to
    // here leaves the array as it was. Elements are not restored; the array ends up empty.
    const int32_t oldCount = fCount;
    fElementSize = elementSize;
    fSlotShift = slotShift;
    fBlockSize = blockSize;
    fCount = 0;
    ReleaseStorage();
    NotifyRemoved(1, oldCount);
}

void CDynamicArray_AC::WriteTo(CStream_AC& stream) const
{
    // Only the layout is written, neither the count nor the elements. A size above 32767 goes out
    // as a negative short, 40000 as -25536, and the cast in ReadFrom turns it back.
    stream.WriteShort(static_cast<int16_t>(fElementSize));
    stream.WriteShort(static_cast<int16_t>(fSlotShift));
    stream.WriteLong(fBlockSize);
}

void CDynamicArray_AC::AddElement(const void* element)
{
    InsertElementsAt(fCount + 1, element, 1);
}

bool CDynamicArray_AC::Search(SearchCallback callback, void* userData, int32_t& index) const
{
    // Going through an attached iterator keeps the position right if the callback inserts or
    // removes elements. Index 0 marks the end, and a failed search answers the append position.
    CArrayIterator_AC iterator(*this, true);
    for (int32_t i = iterator.GetCurrentIndex(); i != 0; iterator.Next(), i = iterator.GetCurrentIndex()) {
        if (callback(i, userData) == 0) {
            index = i;
            return true;
        }
    }
    index = fCount + 1;
    return false;
}

int32_t CDynamicArray_AC::GetIdenticalIndex(const void* element) const
{
    for (int32_t i = 1; i <= fCount; ++i) {
        // Only the element's own bytes are compared; the padding up to the slot size has no
        // defined content.
        if (std::memcmp(GetElementPtr(i), element, fElementSize) == 0)
            return i;
    }
    return 0;
}

int32_t CDynamicArray_AC::GetSameIndex(const void* element) const
{
    KeySearch search{this, element};
    int32_t index = 0;
    return CDynamicArray_AC::Search(CompareKeyCallback, &search, index) ? index : 0;
}

int16_t CDynamicArray_AC::CompareElements(const void*, const void*) const
{
    // All elements count as equal here, so without an override GetSameIndex answers the first
    // element of a non-empty array and Sort establishes no order.
    return 0;
}

void CDynamicArray_AC::Sort()
{
    QuickSort([this](const void* a, const void* b) { return int{CompareElements(a, b)}; });
}

void CDynamicArray_AC::SortWith(CompareFunction compare, void* context)
{
    QuickSort([compare, context](const void* a, const void* b) { return int{compare(a, b, context)}; });
}

void CDynamicArray_AC::SetAllocatedCount(int32_t count, bool mayShrink)
{
    // A surplus smaller than one block is kept even when shrinking is allowed. With block size 10
    // and 30 allocated, a count of 21 changes nothing, while 20 goes on to a target of 20.
    if (fAllocated >= count && (!mayShrink || fAllocated - count < fBlockSize))
        return;
    int32_t target = 0;
    if (count > 0) {
        target = count;
        if (fBlockSize > 0) {
            // Rounds up to whole blocks: 21 elements with block size 10 give 30. The sum is taken
            // in 64 bits because it can pass INT32_MAX. A block size of zero or less means the
            // exact count.
            const int64_t rounded = (int64_t{count} + fBlockSize - 1) / fBlockSize * fBlockSize;
            if (rounded > INT32_MAX)
                ThrowACMemFullError();
            target = static_cast<int32_t>(rounded);
        }
    }
    if (target == fAllocated)
        return;
    if (target == 0) {
        ReleaseStorage();
        return;
    }
    if (target > fCapacity) {
        // Half again as much as before, so that a run of appends copies each
        // element a bounded number of times; the exact target when that much
        // is not to be had.
        const int64_t grown = std::min<int64_t>(int64_t{fCapacity} + fCapacity / 2, INT32_MAX);
        // From a capacity of 100, a target of 110 gets a block of 150, and later growth up to 150
        // needs no copy; a target of 200 is allocated exactly. On failure the throw comes before
        // fAllocated changes.
        if (!(grown > target && MoveToStorage(static_cast<int32_t>(grown))) && !MoveToStorage(target))
            ThrowACMemFullError();
    } else if (target < fAllocated && int64_t{target} * 4 <= fCapacity && fCount <= count) {
        // Most of the storage is no longer needed: give it back. A shrink
        // that cannot get a smaller block keeps the larger one.
        MoveToStorage(target);
    }
    // When the block stays, only this number changes. With a capacity of 100, a target of 30 keeps
    // the block, while 25 moves to a smaller one, since 25 * 4 does not exceed 100.
    fAllocated = target;
}

bool CDynamicArray_AC::MoveToStorage(int32_t capacity)
{
    std::unique_ptr<std::byte, FreeStorage> block(
        static_cast<std::byte*>(std::malloc(static_cast<size_t>(capacity) << fSlotShift)));
    if (!block)
        return false;
    // The old block is released only after the new one is filled, so a failed allocation leaves
    // the array intact. Nothing is copied when there are no elements, as fData may then be null.
    const int32_t keep = std::min(capacity, fCount);
    if (keep > 0)
        std::memcpy(block.get(), fData.get(), static_cast<size_t>(keep) << fSlotShift);
    fData = std::move(block);
    fCapacity = capacity;
    return true;
}

void CDynamicArray_AC::ReleaseStorage()
{
    fData.reset();
    fAllocated = 0;
    fCapacity = 0;
}

void CDynamicArray_AC::InsertElementsAt(int32_t index, const void* source, int32_t n)
{
    if (n <= 0)
        return;
    // The source may be one of our own elements, which a growing block would
    // free under it.
    std::vector<std::byte> ownCopy;
    const auto* src = static_cast<const std::byte*>(source);
    const std::byte* begin = fData.get();
    if (begin && src >= begin && src < begin + (static_cast<size_t>(fCapacity) << fSlotShift)) {
        ownCopy.assign(src, src + static_cast<size_t>(n) * fElementSize);
        src = ownCopy.data();
    }
    if (int64_t{fCount} + n > INT32_MAX)
        ThrowACMemFullError();
    if (fCount + n > fAllocated)
        SetAllocatedCount(fCount + n, false);
    const size_t slot = size_t{1} << fSlotShift;
    // The address is taken after the growth, which may have moved the block. index may be 1 to
    // fCount + 1; with 5 elements and index 3, slots 3 to 5 move up, and at index 6 nothing moves.
    std::byte* at = static_cast<std::byte*>(GetElementPtr(index));
    std::memmove(at + static_cast<size_t>(n) * slot, at, static_cast<size_t>(fCount - index + 1) * slot);
    // Source elements lie packed, while slots may be padded: with 12-byte elements the third goes
    // from source offset 24 to slot offset 32. One copy is enough only when both sizes agree.
    if (slot == fElementSize) {
        std::memcpy(at, src, static_cast<size_t>(n) * slot);
    } else {
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(at + static_cast<size_t>(i) * slot, src + static_cast<size_t>(i) * fElementSize, fElementSize);
    }
    fCount += n;
    NotifyInserted(index, n);
}

void CDynamicArray_AC::RemoveElementsAt(int32_t index, int32_t n)
{
    if (n <= 0)
        return;
    const size_t slot = size_t{1} << fSlotShift;
    std::byte* at = static_cast<std::byte*>(GetElementPtr(index));
    // The removed range has to lie inside the array. With 10 elements, index 3 and n 2, the six
    // elements 5 to 10 move down.
    std::memmove(at, at + static_cast<size_t>(n) * slot, static_cast<size_t>(fCount - (index - 1) - n) * slot);
    fCount -= n;
    // Storage is given back only while more than one block's worth of elements remains, so small
    // arrays do not reallocate on each removal. CDynamicArrayShrinkGuard relies on this test by
    // raising the block size.
    if (fCount > fBlockSize)
        SetAllocatedCount(fCount, true);
    NotifyRemoved(index, n);
}

void CDynamicArray_AC::RemoveElement(const void* element)
{
    const int32_t index = GetIdenticalIndex(element);
    if (index > 0)
        RemoveElementsAt(index, 1);
}

void CDynamicArray_AC::RemoveLast(void* out)
{
    if (fCount == 0)
        return;
    std::memcpy(out, GetElementPtr(fCount), fElementSize);
    RemoveElementsAt(fCount, 1);
}

void CDynamicArray_AC::RemoveAll()
{
    const int32_t oldCount = fCount;
    fCount = 0;
    // Storage is normally kept for refilling; a negative block size asks for it to be freed at
    // once.
    if (fBlockSize < 0)
        ReleaseStorage();
    NotifyRemoved(1, oldCount);
}

void CDynamicArray_AC::AppendArray(const CDynamicArray_AC& other)
{
    if (other.fCount == 0 || &other == this) {
        if (&other == this && fCount > 0) {
            // Appending an array to itself works from a copy, because growing could free the very
            // storage being read.
            const CDynamicArray_AC copy(*this);
            AppendArray(copy);
        }
        return;
    }
    const int32_t index = fCount + 1;
    const int32_t n = other.fCount;
    if (int64_t{fCount} + n > INT32_MAX)
        ThrowACMemFullError();
    if (fCount + n > fAllocated)
        SetAllocatedCount(fCount + n, false);
    const size_t size = std::min(fElementSize, other.fElementSize);
    for (int32_t i = 1; i <= n; ++i)
        std::memcpy(GetElementPtr(index + i - 1), other.GetElementPtr(i), size);
    fCount += n;
    NotifyInserted(index, n);
}

CArrayIterator_AC* CDynamicArray_AC::AttachIterator(CArrayIterator_AC* iterator) const
{
    CArrayIterator_AC* previous = fIterators;
    iterator->fNextIterator = previous;
    fIterators = iterator;
    return previous;
}

void CDynamicArray_AC::DetachIterator(CArrayIterator_AC* iterator) const
{
    // Walking the links rather than the nodes lets the head and a middle entry be unlinked in the
    // same way. An iterator that is not in the list is ignored.
    for (CArrayIterator_AC** link = &fIterators; *link; link = &(*link)->fNextIterator) {
        if (*link == iterator) {
            *link = iterator->fNextIterator;
            iterator->fNextIterator = nullptr;
            return;
        }
    }
}

int16_t CDynamicArray_AC::CompareKeyCallback(int32_t index, void* keySearch)
{
    const auto* search = static_cast<const KeySearch*>(keySearch);
    // The key comes first, so a negative answer means it belongs before the element; the binary
    // search depends on that sign.
    return search->array->CompareElements(search->key, search->array->GetElementPtr(index));
}

void CDynamicArray_AC::NotifyInserted(int32_t index, int32_t n) const
{
    for (CArrayIterator_AC* it = fIterators; it; it = it->fNextIterator)
        it->ElementsInserted(index, n);
}

void CDynamicArray_AC::NotifyRemoved(int32_t index, int32_t n) const
{
    for (CArrayIterator_AC* it = fIterators; it; it = it->fNextIterator)
        it->ElementsRemoved(index, n);
}

void CDynamicArray_AC::SwapElements(int32_t a, int32_t b, std::byte* scratch)
{
    void* pa = GetElementPtr(a);
    void* pb = GetElementPtr(b);
    // a and b must differ, since memcpy does not allow a slot to be copied onto itself; QuickSort
    // swaps only unequal indexes.
    std::memcpy(scratch, pa, fElementSize);
    std::memcpy(pa, pb, fElementSize);
    std::memcpy(pb, scratch, fElementSize);
}

// Hoare partitioning around a random pivot moved to lo; sorts the left part
// recursively and loops on the right one.
template <class Compare>
void CDynamicArray_AC::QuickSort(Compare compare)
{
    if (fCount < 2)
        return;
    // The pivot is a copy because swaps move the original. Nested calls can share both buffers,
    // since a range recurses only after its partitioning is finished.
    std::vector<std::byte> pivot(fElementSize);
    std::vector<std::byte> scratch(fElementSize);

    std::function<void(int32_t, int32_t)> sortRange = [&](int32_t lo, int32_t hi) {
        while (lo < hi) {
            const auto r = lo + static_cast<int32_t>(arc4random_uniform(static_cast<uint32_t>(hi - lo)));
            if (r != lo)
                SwapElements(r, lo, scratch.data());
            // With the pivot at lo, p ends below hi, so both parts are smaller than the range. For
            // 3, 1, 2 and pivot 3, the ends swap to 2, 1, 3, the scans cross with j at 2, and the
            // parts are 1 to 2 and 3. Equal elements may change places.
            std::memcpy(pivot.data(), GetElementPtr(lo), fElementSize);
            int32_t i = lo - 1;
            int32_t j = hi + 1;
            int32_t p = lo;
            for (;;) {
                do
                    --j;
                while (compare(pivot.data(), GetElementPtr(j)) < 0);
                do
                    ++i;
                while (compare(pivot.data(), GetElementPtr(i)) > 0);
                if (i < j) {
                    SwapElements(i, j, scratch.data());
                } else {
                    p = j;
                    break;
                }
            }
            sortRange(lo, p);
            lo = p + 1;
        }
    };
    sortRange(1, fCount);
}

CDynamicArrayShrinkGuard::CDynamicArrayShrinkGuard(CDynamicArray_AC& array)
    : fArray(array), fBlockSize(array.GetBlockSize())
{
    // With the block size raised to the present count, removals do not pass the shrink test in
    // RemoveElementsAt. The destructor restores the size and then shrinks once for all of them.
    fArray.SetBlockSize(fArray.GetCount());
}

CDynamicArrayShrinkGuard::~CDynamicArrayShrinkGuard()
{
    fArray.SetBlockSize(fBlockSize);
    try {
        fArray.SetAllocatedCount(fArray.GetCount(), true);
    } catch (const CException_AC&) {
        // Only a shrink happens here, and a failed shrink keeps the old block.
    }
}

CDynamicArray_AC* CSortedDynamicArray_AC::Clone() const
{
    return new CSortedDynamicArray_AC(*this);
}

void CSortedDynamicArray_AC::AddElement(const void* element)
{
    KeySearch search{this, element};
    int32_t index = 1;
    // Whether or not an equal element is found, index is a place that keeps the order; a duplicate
    // goes directly in front of the one the search met.
    Search(CompareKeyCallback, &search, index);
    InsertElementsAt(index, element, 1);
}

bool CSortedDynamicArray_AC::Search(SearchCallback callback, void* userData, int32_t& index) const
{
    if (GetCount() == 0) {
        index = 1;
        return false;
    }
    int32_t lo = 1;
    int32_t hi = GetCount();
    int32_t mid = 1;
    int16_t r = 0;
    while (lo <= hi) {
        // The array must already be in the callback's order, and the callback must not change the
        // count, because the bounds are taken once. Among equal elements, the one met first by
        // halving is answered, not necessarily the lowest.
        mid = lo + (hi - lo) / 2;
        r = callback(mid, userData);
        if (r < 0) {
            hi = mid - 1;
        } else if (r > 0) {
            lo = mid + 1;
        } else {
            index = mid;
            return true;
        }
    }
    // The last comparison tells on which side of mid the key belongs. For 25 in 10, 20, 30, mid
    // goes 2, then 3 with r < 0, so the place is 3; for 35 the last r is positive and the place is
    // 4.
    index = r < 0 ? mid : mid + 1;
    return false;
}

int32_t CSortedDynamicArray_AC::GetIdenticalIndex(const void* element) const
{
    const uint16_t size = GetElementSize();
    const int32_t found = GetSameIndex(element);
    if (found > 0) {
        if (std::memcmp(GetElementPtr(found), element, size) == 0)
            return found;
        // Elements that compare equal stand next to each other, so the byte comparison covers the
        // run to the left of the hit and then the run to the right.
        for (int32_t i = found - 1; i >= 1 && CompareElements(element, GetElementPtr(i)) == 0; --i) {
            if (std::memcmp(GetElementPtr(i), element, size) == 0)
                return i;
        }
        for (int32_t i = found + 1; i <= GetCount() && CompareElements(element, GetElementPtr(i)) == 0; ++i) {
            if (std::memcmp(GetElementPtr(i), element, size) == 0)
                return i;
        }
    }
    // A plain scan still finds an element that does not stand where CompareElements would put it;
    // an absent element therefore costs a full pass.
    return CDynamicArray_AC::GetIdenticalIndex(element);
}

int32_t CSortedDynamicArray_AC::GetSameIndex(const void* element) const
{
    KeySearch search{this, element};
    int32_t index = 0;
    return Search(CompareKeyCallback, &search, index) ? index : 0;
}

CSortedVoidList_AC::CSortedVoidList_AC(int32_t initialCount)
    : CSortedDynamicArray_AC(initialCount, static_cast<uint16_t>(sizeof(void*)))
{
}

CDynamicArray_AC* CSortedVoidList_AC::Clone() const
{
    return new CSortedVoidList_AC(*this);
}

int16_t CSortedVoidList_AC::CompareElements(const void* a, const void* b) const
{
    return CompareVoids(*static_cast<void* const*>(a), *static_cast<void* const*>(b));
}

void CSortedVoidList_AC::Sort()
{
    QuickSort([this](const void* a, const void* b) {
        return int{CompareVoids(*static_cast<void* const*>(a), *static_cast<void* const*>(b))};
    });
}

int16_t CSortedVoidList_AC::CompareVoids(void* a, void* b) const
{
    // The order is by address, not by what the pointers refer to. The standard function objects
    // order unrelated pointers too, which the built-in operators do not promise.
    if (std::greater<void*>()(a, b))
        return 1;
    if (std::less<void*>()(a, b))
        return -1;
    return 0;
}

namespace {

struct MatchSearch {
    const CSortedVoidList_AC* list;
    CSortedVoidList_AC::MatchFunction match;
    void* data;
};

int16_t MatchCallback(int32_t index, void* userData)
{
    const auto* search = static_cast<const MatchSearch*>(userData);
    // Under a binary search, match has to answer a sign that agrees with the list's order, not
    // just zero or nonzero.
    return search->match(search->list->GetVoidAt(index), search->data);
}

} // namespace

void* CSortedVoidList_AC::FirstThat(MatchFunction match, void* data, int32_t& index) const
{
    MatchSearch search{this, match, data};
    // A stored null pointer gives the same answer as no match. On failure, index holds the place
    // Search proposes for an insertion.
    return Search(MatchCallback, &search, index) ? GetVoidAt(index) : nullptr;
}

CDynamicArray_AC* CVoidList_AC::Clone() const
{
    return new CVoidList_AC(*this);
}

void CVoidList_AC::AddElement(const void* element)
{
    InsertElementsAt(GetCount() + 1, element, 1);
}

bool CVoidList_AC::Search(SearchCallback callback, void* userData, int32_t& index) const
{
    return CDynamicArray_AC::Search(callback, userData, index);
}

void CVoidList_AC::SortWith(CompareFunction compare, void* context)
{
    // The callback receives the stored pointers themselves, not the addresses of their slots as in
    // the base class.
    QuickSort([compare, context](const void* a, const void* b) {
        return int{compare(*static_cast<void* const*>(a), *static_cast<void* const*>(b), context)};
    });
}

CSortedLongintList_AC::CSortedLongintList_AC(int32_t initialCount)
    : CSortedDynamicArray_AC(initialCount, static_cast<uint16_t>(sizeof(int32_t)))
{
}

CDynamicArray_AC* CSortedLongintList_AC::Clone() const
{
    return new CSortedLongintList_AC(*this);
}

int16_t CSortedLongintList_AC::CompareElements(const void* a, const void* b) const
{
    return Compare(*static_cast<const int32_t*>(a), *static_cast<const int32_t*>(b));
}

int16_t CSortedLongintList_AC::Compare(int32_t a, int32_t b) const
{
    // Comparing avoids the overflow a subtraction would risk: -2000000000 minus 2000000000 does
    // not fit in 32 bits.
    return Sign(a < b ? -1 : (a > b ? 1 : 0));
}

CDynamicArray_AC* CLongintList_AC::Clone() const
{
    return new CLongintList_AC(*this);
}

void CLongintList_AC::AddElement(const void* element)
{
    InsertElementsAt(GetCount() + 1, element, 1);
}

bool CLongintList_AC::Search(SearchCallback callback, void* userData, int32_t& index) const
{
    return CDynamicArray_AC::Search(callback, userData, index);
}

CArrayIterator_AC::CArrayIterator_AC(const CDynamicArray_AC& array, int32_t first, int32_t last, bool forward)
    : fArray(&array), fForward(forward)
{
    // last is limited first because the limit for first depends on it. With 5 elements, 3 to 9
    // becomes 3 to 5, while 4 to 2 is empty and becomes 0 to 0, which leaves the iterator at its
    // end.
    last = std::clamp(last, 0, array.GetCount());
    first = std::min(std::max(first, 1), last + 1);
    if (first > last)
        first = last = 0;
    fFirst = first;
    fLast = last;
    fCurrent = forward ? first : last;
    // The array keeps this object's address, so the iterator has to stay in place until its
    // destructor detaches it.
    array.AttachIterator(this);
}

CArrayIterator_AC::CArrayIterator_AC(const CDynamicArray_AC& array, bool forward)
    : CArrayIterator_AC(array, 1, array.GetCount(), forward)
{
}

CArrayIterator_AC::~CArrayIterator_AC()
{
    if (fArray)
        fArray->DetachIterator(this);
}

void CArrayIterator_AC::Next()
{
    // A forward position may lie just before the next element: removing the current element 1
    // leaves 0, and this step moves to 1, the element that followed it.
    if (fForward)
        fCurrent = fCurrent < fLast ? fCurrent + 1 : 0;
    else
        fCurrent = fCurrent > fFirst ? fCurrent - 1 : 0;
}

void CArrayIterator_AC::ElementsInserted(int32_t index, int32_t n)
{
    if (fFirst >= index)
        fFirst += n;
    if (fLast >= index)
        fLast += n;
    // An insertion at the current index moves a forward position along with its element. A
    // backward one stays, now on a new element, so Next goes to the element before it; either way
    // the new elements are not visited.
    if (fForward ? fCurrent >= index : fCurrent > index)
        fCurrent += n;
}

void CArrayIterator_AC::ElementsRemoved(int32_t index, int32_t n)
{
    if (index < fFirst)
        fFirst = std::max(fFirst - n, index);
    if (fLast >= index)
        fLast = std::max(fLast - n, index - 1);
    if (fForward) {
        // The position falls back to just before the gap, so Next reaches the first element after
        // it. At 4 with 3 and 4 removed, it becomes 2 and Next gives 3, formerly 5. Backward, it
        // stops at 3, and Next gives 2.
        if (fCurrent >= index)
            fCurrent = std::max(fCurrent - n, index - 1);
    } else {
        if (fCurrent > index)
            fCurrent = std::max(fCurrent - n, index);
    }
}

void CArrayIterator_AC::ArrayDeleted()
{
    // A zero position ends a running loop, and the null pointer keeps the destructor from
    // detaching.
    fFirst = fLast = fCurrent = 0;
    fArray = nullptr;
}

void CCommonArrayIterator_AC::Reset()
{
    // The bounds have followed insertions and removals, so this restarts on the range as it is
    // now, not as it was first given.
    fCurrent = IsForward() ? fFirst : fLast;
}
