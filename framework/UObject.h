// The root of the application layer's classes, and the by-name class
// registry through which views, commands and entities are made from the
// class names in resources.
//
// A class reference (TClassRef) describes a class: its name, instance size,
// parent and two entries that make instances: a zero-filled new instance
// (every field 0 or nil, no initialiser run) and a memberwise copy. Classes
// declare theirs with MA_DECLARE_CLASS in the class body and
// MA_DEFINE_CLASS(Class, Parent) in their unit. Fields get their zero start
// from default member initialisers (`int32_t fCount = 0;`); real
// initialisation is the class's Init... operation, and an object ends with
// Free, never with delete.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>

class TMAObject;

struct TClassRef {
    const char* name;
    int32_t size;
    const TClassRef* parent; // nil for TMAObject
    TMAObject* (*newInstance)();
    TMAObject* (*cloneInstance)(const TMAObject& source);
};

template <class T>
TMAObject* MANewInstanceOf() {
    return new (std::nothrow) T();
}
template <class T>
TMAObject* MACloneInstanceOf(const TMAObject& source) {
    return new (std::nothrow) T(static_cast<const T&>(source));
}

#define MA_DECLARE_CLASS(Class)                                                                                       \
public:                                                                                                               \
    static const TClassRef& ClassRef();                                                                               \
    const TClassRef& GetClassRef() const override;

#define MA_DEFINE_CLASS(Class, Parent)                                                                                \
    const TClassRef& Class::ClassRef() {                                                                              \
        static const TClassRef ref{#Class, static_cast<int32_t>(sizeof(Class)), &Parent::ClassRef(),                 \
                                   &MANewInstanceOf<Class>, &MACloneInstanceOf<Class>};                               \
        return ref;                                                                                                   \
    }                                                                                                                 \
    const TClassRef& Class::GetClassRef() const { return ClassRef(); }

class TMAObject {
public:
    static const TClassRef& ClassRef();
    virtual const TClassRef& GetClassRef() const;

    // A copy of the object; classes that own data override it to copy that.
    virtual TMAObject* Clone();
    // Releases what the object owns, then the object itself.
    virtual void Free();
    virtual void GetClassName(std::string& name) const;
    virtual int32_t GetClassSize() const;
    virtual int32_t GetObjectSize() const;
    // Empty hook that subclasses override to set fields early in Initialize.
    virtual void InitFields();
    virtual void Initialize();
    // A new instance of the same class holding a memberwise copy; nil when
    // it cannot be created.
    virtual TMAObject* ShallowClone();
    // Destroys the instance itself.
    virtual void ShallowFree();

protected:
    TMAObject() = default;
    TMAObject(const TMAObject&) = default;
    TMAObject& operator=(const TMAObject&) = default;
    virtual ~TMAObject() = default;
};

// Registry entries and overflow nodes share this shape.
struct TClassEntry {
    uint32_t hash = 0;
    const TClassRef* classRef = nullptr;
    TClassEntry* next = nullptr;
};

inline constexpr int32_t kMaxRegisteredHashes = 1000;

void InitUObject();
void RegisterClassName(const TClassRef& classRef);
const TClassEntry* LookupClassName(std::string_view name);
const TClassRef* FindClassByName(std::string_view name);
TMAObject* NewObjectOfClass(const TClassRef* classRef);
TMAObject* NewObjectOfClassRef(const TClassRef* classRef);
TMAObject* CreateObjectByClassName(std::string_view name);
void FreeIfPresent(TMAObject* object);
void ReportObjectUnitVersion();

// The name with a..z upper-cased and nothing else changed (at most 255 bytes).
std::string UpcaseASCII(std::string_view name);
// 32-bit hash of the upper-cased name; 0 for a name with a byte above 127.
uint32_t HashClassName(std::string_view name);
// Test hook: a value it answers replaces HashClassName's own; std::nullopt
// or an empty function keeps it.
void SetClassNameHashForTesting(std::function<std::optional<uint32_t>(std::string_view upperName)> hash);
// The number of distinct hashes in the registry.
int32_t RegisteredHashCount();
