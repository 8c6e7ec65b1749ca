// The containers of the application layer: a growable array of fixed-size
// elements in one relocatable block (TDynamicArray), its form for object
// references (TList), the list kept in the order of a comparison
// (TSortedList) and the list of FSSpec file records (TFSSpecList).
//
// Every search or iteration links an iterator record into the array, and
// insertions and deletions move the bounds and position of every active
// iterator, so code called from an iteration may insert, delete, or free the
// array itself without an element being skipped or visited twice. Indexes run
// from 1; they are not checked against the count.
#pragma once

#include <cstdint>

#include "UObject.h"
#include "files/FileSpec.h"
#include "resources/MemoryManager.h"

struct TDoublyLinkedNode {
    TDoublyLinkedNode* next = nullptr;
    TDoublyLinkedNode* previous = nullptr;
};

struct ArrayIteratorRecord : TDoublyLinkedNode {
    int32_t low = 0;
    int32_t current = 0;
    int32_t high = 0;
    bool forward = true;
};

class TPtrBasedDoublyLinkedList : public TMAObject {
    MA_DECLARE_CLASS(TPtrBasedDoublyLinkedList)
public:
    using NodeProc = void (*)(TDoublyLinkedNode* node, void* userData);

    virtual void InitList();
    virtual void InsertFirst(TDoublyLinkedNode* node);
    virtual void RemoveNode(TDoublyLinkedNode* node);
    virtual void EachNode(NodeProc proc, void* userData);

    TDoublyLinkedNode* fLast = nullptr;
    TDoublyLinkedNode* fFirst = nullptr;
};

class TDynamicArray : public TPtrBasedDoublyLinkedList {
    MA_DECLARE_CLASS(TDynamicArray)
public:
    using IndexTest = bool (*)(int32_t index, void* userData);

    virtual void InitDynamicArray(int32_t initialCount, int16_t elementSize);
    virtual int32_t GetSize();
    // Raises -108 when the block cannot grow; nothing is written then.
    virtual void SetArraySize(int32_t count);
    virtual int32_t FirstIndexThat(IndexTest test, void* userData, bool forward);
    virtual void InsertElementsBefore(int32_t index, const void* source, int32_t count);
    virtual void ReplaceElementsAt(int32_t index, const void* source, int32_t count);
    virtual void DeleteElementsAt(int32_t index, int32_t count);
    virtual void GetElementsAt(int32_t index, void* destination, int32_t count);
    virtual void* ElementPtrAt(int32_t index);
    virtual bool IsEmpty();
    virtual void AppendArray(TDynamicArray* other);
    void Free() override;

    bool IteratorsActive() const { return fFirst != nullptr; }

    uint32_t fCount = 0;
    int16_t fElementSize = 0;
    int16_t fShift = 0;
    int32_t fGrowthStep = 0;
    int32_t fCapacity = 0;
    bool fFreePending = false;
    uint8_t fUnused = 0;
    mm::Handle fStorage = nullptr;

private:
    size_t SpanBytes(int32_t count) const;
    void AdjustIterators(int32_t index, int32_t count, bool inserted);
};

class TList : public TDynamicArray {
    MA_DECLARE_CLASS(TList)
public:
    using ElementTest = bool (*)(TMAObject* element, void* userData);
    using ElementProc = void (*)(TMAObject* element, void* userData);
    using Comparison = int32_t (*)(TMAObject* a, TMAObject* b, void* userData);

    void InitList() override;
    virtual void FreeAll();
    virtual TMAObject* At(int32_t index);
    virtual int32_t IndexOf(TMAObject* element);
    virtual int32_t IdentityIndexOf(TMAObject* element);
    virtual TMAObject* First();
    virtual TMAObject* Last();
    virtual TMAObject* FirstThat(ElementTest test, void* userData, bool forward, int32_t& index);
    virtual void Each(ElementProc proc, void* userData);
    virtual TMAObject* FindFirst(ElementTest test, void* userData);
    virtual TMAObject* FindLast(ElementTest test, void* userData);
    virtual void AtPut(int32_t index, TMAObject* element);
    virtual void Insert(TMAObject* element);
    virtual void InsertBefore(int32_t index, TMAObject* element);
    virtual void InsertFirst(TMAObject* element);
    virtual void InsertLast(TMAObject* element);
    virtual void AtDelete(int32_t index);
    virtual void Delete(TMAObject* element);
    virtual void DeleteAll();
    virtual void FreeAllElements();
    virtual void SortBy(Comparison comparison, void* userData);
    virtual void Push(TMAObject* element);
    virtual TMAObject* Pop();

    using TPtrBasedDoublyLinkedList::InsertFirst;
};

class TSortedList : public TList {
    MA_DECLARE_CLASS(TSortedList)
public:
    // Negative when the searched value sorts before `element`, positive
    // when after, 0 when equal.
    using SearchComparison = int16_t (*)(TMAObject* element, void* userData);

    virtual void InitSortedList();
    virtual TMAObject* Search(SearchComparison comparison, void* userData, int32_t& index);
    virtual int16_t Compare(TMAObject* a, TMAObject* b);
    virtual TMAObject* SearchElement(SearchComparison comparison, void* userData);
    virtual void Sort();
    int32_t IndexOf(TMAObject* element) override;
    void Insert(TMAObject* element) override;
};

class TFSSpecList : public TDynamicArray {
    MA_DECLARE_CLASS(TFSSpecList)
public:
    using SpecProc = void (*)(const files::FSSpec& spec, void* userData);

    virtual void InitFSSpecList();
    virtual void AppendSpec(const files::FSSpec& spec);
    virtual void EachSpec(SpecProc proc, void* userData);
};

// A new, initialised TList; -108 when it cannot be made.
TList* NewList();
// Frees the list with its elements when there is one; answers nil.
TList* FreeAllIfPresent(TList* list);
