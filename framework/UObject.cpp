/*
 * Gives objects their default cloning and freeing, and finds classes by name, in any letter case,
 * to make instances of them. A single registry, shared by the functions here, keeps one entry for
 * each distinct name hash in ascending order and chains further names with the same hash behind
 * it. InitUObject comes first, since it empties the registry and enters TMAObject;
 * RegisterClassName then adds the other classes. CreateObjectByClassName hashes the name, searches
 * the entries, compares names along the chain and calls the class's newInstance.
 */
#include "UObject.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>


namespace {

struct Registry {
    int32_t count = 0;
    std::array<TClassEntry, kMaxRegisteredHashes> entries{}; // positions 1..count at [0..count-1]
    // Overflow nodes are never freed; the pool keeps them reachable.
    std::deque<TClassEntry> overflowNodes;
    std::function<std::optional<uint32_t>(std::string_view)> hashHook;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Binary search by unsigned hash. Answers the 1-based position of the entry
// with the hash, or 0 and the insertion position (0 when outside 1..count+1).
int32_t FindClassEntry(uint32_t hash, int32_t& insertAt) {
    const Registry& r = TheRegistry();
    insertAt = 1;
    if (r.count == 0)
        return 0;
    int32_t low = 1, high = r.count, middle = 1;
    while (low <= high) {
        middle = (low + high) / 2;
        const uint32_t at = r.entries[static_cast<size_t>(middle - 1)].hash;
        if (hash == at)
            return middle;
        if (hash < at)
            high = middle - 1;
        else
            low = middle + 1;
    }
    // The last probe decides the place: among hashes 10, 20, 30 a search for 25 ends at position
    // 3, and since 25 is below 30 the new entry goes there.
    insertAt = middle + (hash > r.entries[static_cast<size_t>(middle - 1)].hash ? 1 : 0);
    if (insertAt < 1 || insertAt > r.count + 1)
        insertAt = 0;
    return 0;
}

bool SameUpperName(const TClassRef* classRef, const std::string& upperName) {
    return UpcaseASCII(classRef->name) == upperName;
}

// FNV-1a over the bytes; the names are ASCII by the time they get here.
uint32_t StringHash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

} // namespace

const TClassRef& TMAObject::ClassRef() {
    // Without the two instance entries, NewObjectOfClass and ShallowClone answer nil for this
    // class itself.
    static const TClassRef ref{"TMAObject", static_cast<int32_t>(sizeof(TMAObject)), nullptr,
                               nullptr, nullptr};
    return ref;
}
const TClassRef& TMAObject::GetClassRef() const { return ClassRef(); }

TMAObject* TMAObject::Clone() { return ShallowClone(); }
void TMAObject::Free() { ShallowFree(); }
void TMAObject::GetClassName(std::string& name) const { name = GetClassRef().name; }
int32_t TMAObject::GetClassSize() const { return GetClassRef().size; }
int32_t TMAObject::GetObjectSize() const { return GetClassRef().size; }
void TMAObject::InitFields() {}
void TMAObject::Initialize() { InitFields(); }
TMAObject* TMAObject::ShallowClone() {
    // The virtual GetClassRef picks the copy routine of the object's own class; a subclass that
    // declares no class reference would be copied as its nearest ancestor that does.
    const TClassRef& ref = GetClassRef();
    return ref.cloneInstance ? ref.cloneInstance(*this) : nullptr;
}
void TMAObject::ShallowFree() { delete this; }

std::string UpcaseASCII(std::string_view name) {
    std::string upper(name.substr(0, 255));
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

uint32_t HashClassName(std::string_view name) {
    const std::string upper = UpcaseASCII(name);
    if (const auto& hook = TheRegistry().hashHook)
        if (auto forced = hook(upper))
            return *forced;
    if (std::any_of(upper.begin(), upper.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
        return 0;
    return StringHash(upper);
}

void SetClassNameHashForTesting(std::function<std::optional<uint32_t>(std::string_view)> hash) {
    // Set the hook before registering: entries keep the hash they were entered under, and a lookup
    // under another hash misses them.
    TheRegistry().hashHook = std::move(hash);
}

int32_t RegisteredHashCount() { return TheRegistry().count; }

void InitUObject() {
    // Setting the count to 0 is enough to forget earlier classes, as insertion overwrites the
    // slots past it.
    TheRegistry().count = 0;
    RegisterClassName(TMAObject::ClassRef());
}

void RegisterClassName(const TClassRef& classRef) {
    Registry& r = TheRegistry();
    const uint32_t hash = HashClassName(classRef.name);
    const std::string upperName = UpcaseASCII(classRef.name);
    int32_t insertAt = 0;
    if (int32_t found = FindClassEntry(hash, insertAt); found != 0) {
        TClassEntry* node = &r.entries[static_cast<size_t>(found - 1)];
        for (;;) {
            // The first registration under a name, in any letter case, stays.
            if (SameUpperName(node->classRef, upperName))
                return;
            if (!node->next)
                break;
            node = node->next;
        }
        // The address of the class reference is kept, so it must outlive the registry. A deque
        // leaves its elements in place on push_back, so the chain's pointers hold.
        r.overflowNodes.push_back(TClassEntry{hash, &classRef, nullptr});
        node->next = &r.overflowNodes.back();
        return;
    }
    // Once 1000 distinct hashes are held, a class with a new hash is left out without a report,
    // and looking it up answers nil.
    if (r.count >= kMaxRegisteredHashes || insertAt == 0)
        return;
    auto begin = r.entries.begin();
    // Entries move up together with their next pointers, so chains stay attached; an entry pointer
    // from an earlier LookupClassName may then show another class.
    std::move_backward(begin + (insertAt - 1), begin + r.count, begin + r.count + 1);
    r.entries[static_cast<size_t>(insertAt - 1)] = TClassEntry{hash, &classRef, nullptr};
    ++r.count;
}

// Names are always compared: several names share a hash (every name with a
// byte above 127 hashes to 0), and an entry alone under its hash must not
// answer for a name that was never registered.
const TClassEntry* LookupClassName(std::string_view name) {
    Registry& r = TheRegistry();
    int32_t insertAt = 0;
    const int32_t found = FindClassEntry(HashClassName(name), insertAt);
    if (found == 0)
        return nullptr;
    const std::string upperName = UpcaseASCII(name);
    for (const TClassEntry* node = &r.entries[static_cast<size_t>(found - 1)]; node; node = node->next)
        if (SameUpperName(node->classRef, upperName))
            return node;
    return nullptr;
}

const TClassRef* FindClassByName(std::string_view name) {
    const TClassEntry* entry = LookupClassName(name);
    return entry ? entry->classRef : nullptr;
}

TMAObject* NewObjectOfClass(const TClassRef* classRef) {
    return classRef && classRef->newInstance ? classRef->newInstance() : nullptr;
}

TMAObject* NewObjectOfClassRef(const TClassRef* classRef) { return NewObjectOfClass(classRef); }

// Nil for an unregistered name, for a class without newInstance and when memory runs out.
TMAObject* CreateObjectByClassName(std::string_view name) { return NewObjectOfClass(FindClassByName(name)); }

void FreeIfPresent(TMAObject* object) {
    if (object)
        object->Free();
}

void ReportObjectUnitVersion() { std::puts("UObject: objects and the class registry of the Zentavo framework"); }
