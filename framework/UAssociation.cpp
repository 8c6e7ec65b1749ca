/*
 * Keeps text pairs in a sorted list whose elements each own two length-prefixed memory handles. A
 * lookup by key searches the list with the same byte comparison that orders it, while a lookup by
 * value tries the entries through a test callback. Setting a value either replaces the text of the
 * entry found or makes, fills and inserts a new one. InitAssociation has to come first, because
 * lookups and changes use the list without checking it.
 */
#include "UAssociation.h"

#include <cstring>
#include <functional>

#include "UFailure.h"

MA_DEFINE_CLASS(TEntry, TMAObject)
MA_DEFINE_CLASS(TEntriesList, TSortedList)
MA_DEFINE_CLASS(TAssociation, TMAObject)

namespace {

constexpr int32_t kOutOfMemory = -108;

// The length prefix is a single byte, so 255 is the longest text it can state; a 300-byte text
// keeps its first 255 bytes.
std::string_view Cut(std::string_view text) { return text.substr(0, 255); }

mm::Handle NewTextHandle(std::string_view text) {
    text = Cut(text);
    // One byte extra for the length: "abc" takes 4 bytes, a 3 and then the letters. Empty text
    // still gets a one-byte handle, so a null handle means the allocation failed.
    mm::Handle h = mm::NewHandle(static_cast<int32_t>(text.size() + 1));
    if (h) {
        (*h)[0] = static_cast<char>(text.size());
        std::memcpy(*h + 1, text.data(), text.size());
    }
    return h;
}

// Values may be secrets (an API password, a signature): the bytes of a
// text are overwritten before its memory goes back or is resized.
std::function<void(const char*, int32_t)>& ReleaseObserver() {
    static std::function<void(const char*, int32_t)> observer;
    return observer;
}

void WipeTextHandle(mm::Handle h) {
    if (!h)
        return;
    const int32_t size = mm::GetHandleSize(h);
    // Without volatile the compiler could drop these writes, since nothing here reads the bytes
    // again.
    volatile char* bytes = *h;
    for (int32_t i = 0; i < size; ++i)
        bytes[i] = 0;
    if (ReleaseObserver())
        ReleaseObserver()(*h, size);
}

void DisposeTextHandle(mm::Handle h) {
    if (!h)
        return;
    WipeTextHandle(h);
    mm::DisposeHandle(h);
}

std::string TextOf(mm::Handle h) {
    if (!h)
        return {};
    // The length has to be read unsigned: where char is signed, a stored 200 would come out as
    // -56.
    return std::string(*h + 1, static_cast<uint8_t>((*h)[0]));
}

// Byte-by-byte order, a prefix first.
int16_t CompareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

// ---- TEntry

void TEntry::InitEntry(std::string_view key, std::string_view value) {
    try {
        Initialize();
        // Both handles are null before the first allocation, so the Free below disposes only what
        // was really made.
        fKey = nullptr;
        fValue = nullptr;
        fKey = NewTextHandle(key);
        FailNilHandle(fKey);
        fValue = NewTextHandle(value);
        FailNilHandle(fValue);
    } catch (...) {
        Free();
        throw;
    }
}

void TEntry::SetValue(std::string_view value) {
    // The new text in memory of its own first: a value that cannot be
    // stored leaves the old one, and the old one is overwritten as it goes.
    mm::Handle fresh = NewTextHandle(value);
    if (!fresh)
        Failure(kOutOfMemory, 0);
    DisposeTextHandle(fValue);
    fValue = fresh;
}

void TEntry::Free() {
    DisposeTextHandle(fKey);
    DisposeTextHandle(fValue);
    fKey = fValue = nullptr;
    TMAObject::Free();
}

std::string TEntry::Key() const { return TextOf(fKey); }
std::string TEntry::Value() const { return TextOf(fValue); }

// ---- TEntriesList

void TEntriesList::InitEntriesList() { InitSortedList(); }

int16_t TEntriesList::Compare(TMAObject* a, TMAObject* b) {
    return CompareBytes(static_cast<TEntry*>(a)->Key(), static_cast<TEntry*>(b)->Key());
}

// ---- TAssociation

void TAssociation::InitAssociation() {
    try {
        Initialize();
        fEntries = static_cast<TEntriesList*>(NewObjectOfClass(&TEntriesList::ClassRef()));
        FailNil(fEntries);
        fEntries->InitEntriesList();
    } catch (...) {
        Free();
        throw;
    }
}

void TAssociation::Free() {
    if (fEntries)
        fEntries->FreeAll();
    fEntries = nullptr;
    TMAObject::Free();
}

TEntry* TAssociation::FindEntryByKey(std::string_view key) {
    // The callback gets the sought key on the left, so a negative result means it sorts before the
    // element. The key travels by address and lives until the search returns.
    return static_cast<TEntry*>(fEntries->SearchElement(
        [](TMAObject* element, void* data) -> int16_t {
            return CompareBytes(*static_cast<std::string_view*>(data), static_cast<TEntry*>(element)->Key());
        },
        &key));
}

TEntry* TAssociation::FirstEntryThat(EntryTest test, void* userData) {
    struct Call {
        EntryTest test;
        void* userData;
    } call{test, userData};
    // A lambda without captures can pass as a plain function pointer, so the caller's test and
    // data travel together in this local struct.
    return static_cast<TEntry*>(fEntries->FindFirst(
        [](TMAObject* element, void* data) {
            auto* c = static_cast<Call*>(data);
            return c->test(static_cast<TEntry*>(element), c->userData);
        },
        &call));
}

TEntry* TAssociation::FindEntryByValue(std::string_view value) {
    return FirstEntryThat(
        [](TEntry* entry, void* data) { return entry->Value() == *static_cast<std::string_view*>(data); }, &value);
}

bool TAssociation::GetValue(std::string_view key, std::string& value) {
    TEntry* entry = FindEntryByKey(key);
    // A missing key clears the output; only the return value tells it from a stored empty text.
    value = entry ? entry->Value() : std::string();
    return entry != nullptr;
}

bool TAssociation::GetKey(std::string_view value, std::string& key) {
    TEntry* entry = FindEntryByValue(value);
    key = entry ? entry->Key() : std::string();
    return entry != nullptr;
}

void TAssociation::EachEntry(EntryProc proc, void* userData) {
    struct Call {
        EntryProc proc;
        void* userData;
    } call{proc, userData};
    fEntries->Each(
        [](TMAObject* element, void* data) {
            auto* c = static_cast<Call*>(data);
            c->proc(static_cast<TEntry*>(element), c->userData);
        },
        &call);
}

void TAssociation::SetValue(std::string_view key, std::string_view value) {
    if (TEntry* entry = FindEntryByKey(key)) {
        entry->SetValue(value);
        return;
    }
    auto* entry = static_cast<TEntry*>(NewObjectOfClass(&TEntry::ClassRef()));
    FailNil(entry);
    // InitEntry frees the entry itself when it fails, so it stays outside the try below; inside,
    // the entry would be freed twice.
    entry->InitEntry(key, value);
    try {
        fEntries->Insert(entry);
    } catch (...) {
        entry->Free();
        throw;
    }
}

// The removed entry is freed here: nothing else holds it afterwards.
void TAssociation::DeleteKey(std::string_view key) {
    if (TEntry* entry = FindEntryByKey(key)) {
        fEntries->Delete(entry);
        entry->Free();
    }
}

void TAssociation::DeleteValue(std::string_view value) {
    // Values need not be unique: one call removes one entry, even when other keys hold the same
    // value.
    if (TEntry* entry = FindEntryByValue(value)) {
        fEntries->Delete(entry);
        entry->Free();
    }
}

void SetAssociationReleaseObserverForTesting(std::function<void(const char* bytes, int32_t size)> observer) {
    ReleaseObserver() = std::move(observer);
}
