// Typed lists over the untyped pointer lists. They only cast: all work is
// done out of line in CDynamicArray_AC, so this widely included header stays
// light.
//
// Who owns the elements:
//   TemplateList_AC, TemplateSortedList_AC             only point to them
//   TemplateAutoList_AC, TemplateAutoSortedList_AC     delete them
//   TemplateRefAutoList_AC, TemplateSortedRefAutoList_AC hold one reference
//     on each (T derives from MRefCountable_AC or MAtomicRefCountable_AC)
//
// Indices are 1-based. A typed iterator is built on a list with a direction;
// its user takes Current() and, while that is not null, uses it and calls
// Next(), which answers the next element. Iterators survive changes to the
// list (see CArrayIterator_AC).
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "CDynamicArray_AC.h"

template <class P>
class TemplateScalarIterator_AC : public CCommonVoidIterator_AC {
public:
    using CCommonVoidIterator_AC::CCommonVoidIterator_AC;

    P Current() const { return static_cast<P>(CCommonVoidIterator_AC::Current()); }
    P Next() { return static_cast<P>(CCommonVoidIterator_AC::Next()); }
};

template <class P>
class TemplateIterator_AC : public TemplateScalarIterator_AC<P> {
public:
    using TemplateScalarIterator_AC<P>::TemplateScalarIterator_AC;
};

template <class T>
class TemplateArrayIterator_AC : public CCommonArrayIterator_AC {
public:
    using CCommonArrayIterator_AC::CCommonArrayIterator_AC;

    T* Current() const { return static_cast<T*>(GetElementAddress()); }
    T* Next() { return static_cast<T*>(CCommonArrayIterator_AC::Next()); }
};

// Address order: arbitrary but consistent.
inline int16_t CompareAddresses_AC(const void* a, const void* b)
{
    return static_cast<int16_t>(std::less<const void*>()(b, a) - std::less<const void*>()(a, b));
}

// Typed operations shared by the plain and the sorted pointer lists.
template <class T, class Base>
class TemplateVoidListOps_AC : public Base {
public:
    using Base::Base;
    // Answers 0 for the element sought (on a sorted list: the sign of key - element).
    using TypedMatch = int16_t (*)(T* element, void* data);

    T* At(int32_t index) const { return static_cast<T*>(this->GetVoidAt(index)); }
    T* First() const { return this->GetCount() > 0 ? At(1) : nullptr; }
    T* Last() const { return this->GetCount() > 0 ? At(this->GetCount()) : nullptr; }
    // The index of this very element, 0 when it is not in the list.
    int32_t GetIndex(const T* element) const
    {
        const void* p = element;
        return this->GetIdenticalIndex(&p);
    }
    bool Contains(const T* element) const { return GetIndex(element) > 0; }
    // The first element that compares equal to key, or null.
    T* GetSame(const T* key) const
    {
        const void* p = key;
        const int32_t index = this->GetSameIndex(&p);
        return index > 0 ? At(index) : nullptr;
    }
    T* FirstThat(TypedMatch match, void* data, int32_t& index) const
    {
        Adapter adapter{match, data};
        return static_cast<T*>(CSortedVoidList_AC::FirstThat(&Adapter::Call, &adapter, index));
    }
    T* FirstThat(TypedMatch match, void* data) const
    {
        int32_t index = 0;
        return FirstThat(match, data, index);
    }

protected:
    // Removes and answers the last element (null when empty).
    T* TakeLast()
    {
        void* element = nullptr;
        this->RemoveLast(&element);
        return static_cast<T*>(element);
    }
    void DeleteAllFromTheEnd()
    {
        CDynamicArrayShrinkGuard guard(*this);
        while (this->GetCount() > 0)
            delete TakeLast();
    }
    void ReleaseAll()
    {
        for (int32_t i = 1; i <= this->GetCount(); ++i)
            T::Release(At(i));
        this->RemoveAll();
    }
    void RetainAll()
    {
        for (int32_t i = 1; i <= this->GetCount(); ++i)
            T::Retain(At(i));
    }

private:
    struct Adapter {
        TypedMatch match;
        void* data;
        static int16_t Call(void* element, void* self)
        {
            auto* adapter = static_cast<Adapter*>(self);
            return adapter->match(static_cast<T*>(element), adapter->data);
        }
    };
};

template <class T>
class TemplateList_AC : public TemplateVoidListOps_AC<T, CVoidList_AC> {
    using Ops = TemplateVoidListOps_AC<T, CVoidList_AC>;

public:
    using Iterator = TemplateIterator_AC<T*>;
    using ConstIterator = TemplateIterator_AC<const T*>;

    explicit TemplateList_AC(int32_t initialCount = 0) : Ops(initialCount) {}
    // Shares the element pointers.
    TemplateList_AC(const TemplateList_AC& other) = default;

    // A non-owning list of the same elements.
    CDynamicArray_AC* Clone() const override { return new TemplateList_AC(*this); }
    int16_t CompareVoids(void* a, void* b) const override
    {
        return Compare(static_cast<const T*>(a), static_cast<const T*>(b));
    }

    // Removes the elements from the last to the first and deletes each.
    virtual void FreeAll() { this->DeleteAllFromTheEnd(); }
    virtual int16_t Compare(const T* a, const T* b) const { return CompareAddresses_AC(a, b); }

    virtual void Add(T* element) { this->AddElement(&element); }
    virtual void InsertAt(int32_t index, T* element) { this->InsertElementsAt(index, &element, 1); }
    // Takes the element out of the list without deleting or releasing it.
    void Remove(T* element) { this->RemoveElement(&element); }
};

template <class T>
class TemplateAutoList_AC : public TemplateList_AC<T> {
public:
    explicit TemplateAutoList_AC(int32_t initialCount = 0) : TemplateList_AC<T>(initialCount) {}
    TemplateAutoList_AC(const TemplateAutoList_AC&) = delete;
    TemplateAutoList_AC& operator=(const TemplateAutoList_AC&) = delete;
    ~TemplateAutoList_AC() override { this->FreeAll(); }
};

template <class T>
class TemplateRefAutoList_AC : public TemplateList_AC<T> {
public:
    explicit TemplateRefAutoList_AC(int32_t initialCount = 0) : TemplateList_AC<T>(initialCount) {}
    // Copies the pointers and adds one reference to each.
    TemplateRefAutoList_AC(const TemplateRefAutoList_AC& other) : TemplateList_AC<T>(other) { this->RetainAll(); }
    TemplateRefAutoList_AC& operator=(const TemplateRefAutoList_AC&) = delete;
    ~TemplateRefAutoList_AC() override { FreeAll(); }

    CDynamicArray_AC* Clone() const override { return new TemplateRefAutoList_AC(*this); }
    // Releases every element from the first to the last, then empties the list.
    void FreeAll() override { this->ReleaseAll(); }

    void Add(T* element) override
    {
        T::Retain(element);
        TemplateList_AC<T>::Add(element);
    }
    void InsertAt(int32_t index, T* element) override
    {
        T::Retain(element);
        TemplateList_AC<T>::InsertAt(index, element);
    }
    // Takes the element out of the list and releases the list's reference.
    void RemoveAndRelease(T* element)
    {
        const int32_t index = this->GetIndex(element);
        if (index > 0) {
            this->RemoveElementsAt(index, 1);
            T::Release(element);
        }
    }
};

template <class T>
class TemplateSortedList_AC : public TemplateVoidListOps_AC<T, CSortedVoidList_AC> {
    using Ops = TemplateVoidListOps_AC<T, CSortedVoidList_AC>;

public:
    using Iterator = TemplateIterator_AC<T*>;
    using ConstIterator = TemplateIterator_AC<const T*>;

    explicit TemplateSortedList_AC(int32_t initialCount = 0) : Ops(initialCount) {}
    TemplateSortedList_AC(const TemplateSortedList_AC& other) = default;

    CDynamicArray_AC* Clone() const override { return new TemplateSortedList_AC(*this); }
    int16_t CompareVoids(void* a, void* b) const override
    {
        return Compare(static_cast<const T*>(a), static_cast<const T*>(b));
    }
    virtual int16_t Compare(const T* a, const T* b) const { return CompareAddresses_AC(a, b); }

    void FreeAll() { this->DeleteAllFromTheEnd(); }

    // Sorted insertion.
    void Add(T* element) { this->AddElement(&element); }
    void Remove(T* element) { this->RemoveElement(&element); }
};

template <class T>
class TemplateAutoSortedList_AC : public TemplateSortedList_AC<T> {
public:
    explicit TemplateAutoSortedList_AC(int32_t initialCount = 0) : TemplateSortedList_AC<T>(initialCount) {}
    TemplateAutoSortedList_AC(const TemplateAutoSortedList_AC&) = delete;
    TemplateAutoSortedList_AC& operator=(const TemplateAutoSortedList_AC&) = delete;
    ~TemplateAutoSortedList_AC() override { this->FreeAll(); }
};

template <class T>
class TemplateSortedRefAutoList_AC : public TemplateSortedList_AC<T> {
public:
    explicit TemplateSortedRefAutoList_AC(int32_t initialCount = 0) : TemplateSortedList_AC<T>(initialCount) {}
    TemplateSortedRefAutoList_AC(const TemplateSortedRefAutoList_AC& other) : TemplateSortedList_AC<T>(other)
    {
        this->RetainAll();
    }
    TemplateSortedRefAutoList_AC& operator=(const TemplateSortedRefAutoList_AC&) = delete;
    ~TemplateSortedRefAutoList_AC() override { FreeAll(); }

    CDynamicArray_AC* Clone() const override { return new TemplateSortedRefAutoList_AC(*this); }
    virtual void FreeAll() { this->ReleaseAll(); }

    void Add(T* element)
    {
        T::Retain(element);
        TemplateSortedList_AC<T>::Add(element);
    }
    void RemoveAndRelease(T* element)
    {
        const int32_t index = this->GetIndex(element);
        if (index > 0) {
            this->RemoveElementsAt(index, 1);
            T::Release(element);
        }
    }
};

// Sorted array of T values (T trivially copyable; element size = sizeof(T)).
template <class T>
class TemplateSortedArray_AC : public CSortedDynamicArray_AC {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
    static_assert(alignof(T) <= alignof(std::max_align_t), "storage comes from malloc");

public:
    using Iterator = TemplateArrayIterator_AC<T>;

    // Lets Search call a match function on the address of element index; the
    // function answers 0 for the element sought, on this sorted array the
    // sign of (key - element).
    class Tester {
    public:
        using Match = int16_t (*)(const T& element, void* data);
        Tester(const TemplateSortedArray_AC& array, Match match, void* data)
            : fArray(array), fMatch(match), fData(data) {}
        static int16_t TestItem(int32_t index, void* tester)
        {
            auto* self = static_cast<Tester*>(tester);
            return self->fMatch(*static_cast<const T*>(self->fArray.GetElementPtr(index)), self->fData);
        }

    private:
        const TemplateSortedArray_AC& fArray;
        Match fMatch;
        void* fData;
    };

    explicit TemplateSortedArray_AC(int32_t initialCount = 0)
        : CSortedDynamicArray_AC(initialCount, static_cast<uint16_t>(sizeof(T))) {}
    TemplateSortedArray_AC(const TemplateSortedArray_AC&) = default;

    CDynamicArray_AC* Clone() const override { return new TemplateSortedArray_AC(*this); }
    int16_t CompareElements(const void* a, const void* b) const override
    {
        return Compare(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }
    virtual int16_t Compare(const T& a, const T& b) const { return CompareAddresses_AC(&a, &b); }

    T* At(int32_t index) const { return static_cast<T*>(GetElementPtr(index)); }
    void Add(const T& value) { AddElement(&value); }
    // The element for which match answers 0, or null.
    T* Find(typename Tester::Match match, void* data, int32_t& index) const
    {
        Tester tester(*this, match, data);
        return Search(&Tester::TestItem, &tester, index) ? At(index) : nullptr;
    }
};
