// Reference counting of shared kernel objects: a plain count for objects used
// by one thread at a time, a locked count for objects that cross threads, and
// the smart pointer that holds one reference.
#pragma once

#include "CACSPthread.h" // CSyncedObject, CAtomicProperty, CLockedSection

#include <cstdint>
#include <type_traits>
#include <utility>

// Life of a counted object: it starts unadopted (count 0, deleting set), in
// which state Release does nothing, so a new object can pass through code that
// releases references without dying. The first Retain adopts it; the Release
// that brings the count back to 0 destroys it (unless delete-when-unreferenced
// was cleared), after setting deleting so that references released by its own
// destructor do nothing. Copies start their own unadopted life.
class MRefCountable_AC {
public:
    MRefCountable_AC() = default;
    MRefCountable_AC(const MRefCountable_AC&) {}
    MRefCountable_AC& operator=(const MRefCountable_AC&) { return *this; }
    virtual ~MRefCountable_AC() = default;

    // Null does nothing.
    static void Retain(MRefCountable_AC* object);
    static void Release(MRefCountable_AC* object);

    int32_t GetRefCount() const { return fRefCount; }
    bool GetDeleteWhenUnreferenced() const { return fDeleteWhenUnreferenced; }
    void SetDeleteWhenUnreferenced(bool value) { fDeleteWhenUnreferenced = value; }
    bool IsDeleting() const { return fDeleting; }

private:
    int32_t fRefCount = 0;
    bool fDeleteWhenUnreferenced = true;
    bool fDeleting = true;
};

// The same life rules, with the count (and the deleting flag) changed only
// under the count's lock, so several threads may retain and release one object.
class MAtomicRefCountable_AC {
public:
    MAtomicRefCountable_AC() = default;
    MAtomicRefCountable_AC(const MAtomicRefCountable_AC&) {}
    MAtomicRefCountable_AC& operator=(const MAtomicRefCountable_AC&) { return *this; }
    virtual ~MAtomicRefCountable_AC() = default;

    // Deleting: nothing; otherwise count + 1.
    void IncrementRefCount();
    // Unless deleting, count - 1; answers whether the count is 0.
    bool DecrementRefCount();

    // Null does nothing.
    static void Retain(MAtomicRefCountable_AC* object);
    static void Release(MAtomicRefCountable_AC* object);

    int32_t GetRefCount() const { return fRefCount.GetValue(); }
    bool GetDeleteWhenUnreferenced() const;
    void SetDeleteWhenUnreferenced(bool value);
    bool IsDeleting() const;

private:
    CAtomicProperty<int32_t> fRefCount;
    // Both flags are read and written under fRefCount's mutex.
    bool fDeleteWhenUnreferenced = true;
    bool fDeleting = true;
};

// Holds one reference while it holds a non-null pointer. T derives from
// MRefCountable_AC or MAtomicRefCountable_AC; the pair of its base is used.
template <class T>
class CRefCountingPtr_AC {
public:
    CRefCountingPtr_AC() noexcept = default;
    CRefCountingPtr_AC(std::nullptr_t) noexcept {}
    CRefCountingPtr_AC(T* object) : fObject(object) { RetainObject(fObject); }
    CRefCountingPtr_AC(const CRefCountingPtr_AC& other) : fObject(other.fObject) { RetainObject(fObject); }
    CRefCountingPtr_AC(CRefCountingPtr_AC&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefCountingPtr_AC(const CRefCountingPtr_AC<U>& other) : fObject(other.Get())
    {
        RetainObject(fObject);
    }
    ~CRefCountingPtr_AC() { ReleaseObject(fObject); }

    // Retains the new object before releasing the old one, so assigning an
    // object to a pointer that already holds it is safe.
    CRefCountingPtr_AC& operator=(T* object)
    {
        RetainObject(object);
        T* old = std::exchange(fObject, object);
        ReleaseObject(old);
        return *this;
    }
    CRefCountingPtr_AC& operator=(const CRefCountingPtr_AC& other) { return *this = other.fObject; }
    CRefCountingPtr_AC& operator=(CRefCountingPtr_AC&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(fObject, std::exchange(other.fObject, nullptr));
            ReleaseObject(old);
        }
        return *this;
    }
    CRefCountingPtr_AC& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset() { ReleaseObject(std::exchange(fObject, nullptr)); }

    T* Get() const noexcept { return fObject; }
    T* operator->() const noexcept { return fObject; }
    T& operator*() const noexcept { return *fObject; }
    explicit operator bool() const noexcept { return fObject != nullptr; }

    friend bool operator==(const CRefCountingPtr_AC& a, const CRefCountingPtr_AC& b) { return a.fObject == b.fObject; }
    friend bool operator==(const CRefCountingPtr_AC& a, const T* b) { return a.fObject == b; }
    friend bool operator==(const CRefCountingPtr_AC& a, std::nullptr_t) { return a.fObject == nullptr; }
    friend bool operator<(const CRefCountingPtr_AC& a, const CRefCountingPtr_AC& b) { return a.fObject < b.fObject; }

private:
    static void RetainObject(T* object) { T::Retain(object); }
    static void ReleaseObject(T* object) { T::Release(object); }

    T* fObject = nullptr;
};
