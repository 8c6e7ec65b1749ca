/*
 * Keeps values under 32-bit keys in sorted lists of pairs and finds them again by key. A lookup
 * writes the key into the list's own search pair, lets IndexOf find an equal element, and takes
 * the value from the pair found, so even a lookup changes the list object. Each list needs its
 * Init method before use, since that creates the search pair. The global lists are null until
 * InitUXMLUtils has run; LoadTNMs fills a string list from a resource.
 */
#include "UXMLUtils.h"

#include <algorithm>

#include "UFailure.h"
#include "cf/MacRomanCase.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKeyPair, TMAObject)
MA_DEFINE_CLASS(TKeyObjectPair, TKeyPair)
MA_DEFINE_CLASS(TKeyHandlePair, TKeyPair)
MA_DEFINE_CLASS(TKeyStringPair, TKeyPair)
MA_DEFINE_CLASS(TKeyPairList, TSortedList)
MA_DEFINE_CLASS(TKeyObjectPairList, TKeyPairList)
MA_DEFINE_CLASS(TKeyHandlePairList, TKeyPairList)
MA_DEFINE_CLASS(TKeyStringPairList, TKeyPairList)

TKeyObjectPairList* gKeyObjectPairs = nullptr;
TKeyHandlePairList* gKeyHandlePairs = nullptr;
TKeyStringPairList* gTypeNames = nullptr;
TKeyStringPairList* gTypePluralNames = nullptr;

namespace {

// Fails instead of returning nil. The object has not had its own Init method called yet; that is
// left to the caller.
template <class T>
T* NewKeyObject() {
    auto* object = static_cast<T*>(NewObjectOfClass(&T::ClassRef()));
    FailNil(object);
    return object;
}

} // namespace

void TKeyPair::InitKeyPair(uint32_t key) {
    fKey = key;
    Initialize();
}

void TKeyObjectPair::InitKeyObjectPair(uint32_t key, TMAObject* object) {
    fObject = object;
    InitKeyPair(key);
}

// The pair owns its object, so whoever has only lent it one must clear fObject first, as
// TXMLReader::Free does.
void TKeyObjectPair::Free() {
    FreeIfPresent(fObject);
    fObject = nullptr;
    TKeyPair::Free();
}

void TKeyHandlePair::InitKeyHandlePair(uint32_t key, mm::Handle handle) {
    fHandle = handle;
    InitKeyPair(key);
}

void TKeyHandlePair::Free() {
    if (fHandle)
        mm::DisposeHandle(fHandle);
    fHandle = nullptr;
    TKeyPair::Free();
}

void TKeyStringPair::InitKeyStringPair(uint32_t key, std::string_view text) {
    fString.assign(text.substr(0, 255));
    InitKeyPair(key);
}

// ---- lists

void TKeyPairList::InitKeyPairList() { InitSortedList(); }

void TKeyPairList::Free() {
    FreeAllElements();
    TSortedList::Free();
}

// Compares instead of subtracting, because a 32-bit difference would not fit the 16-bit result.
// The keys are unsigned: 0x80000000 sorts after 1. The casts require every element to be a
// TKeyPair.
int16_t TKeyPairList::Compare(TMAObject* a, TMAObject* b) {
    const uint32_t x = static_cast<TKeyPair*>(a)->fKey, y = static_cast<TKeyPair*>(b)->fKey;
    return x > y ? 1 : x < y ? -1 : 0;
}

TKeyPair* TKeyPairList::FindPair(TKeyPair* searchPair) {
    const int32_t index = IndexOf(searchPair);
    // List positions start at 1, so an index of 0 means that no pair has the key.
    return index > 0 ? static_cast<TKeyPair*>(At(index)) : nullptr;
}

void TKeyObjectPairList::InitKeyObjectPairList() {
    InitKeyPairList();
    fSearchPair = NewKeyObject<TKeyObjectPair>();
    fSearchPair->InitKeyObjectPair(0, nullptr);
}

void TKeyObjectPairList::Free() {
    // The search pair was never inserted, so freeing the elements does not reach it. Its object is
    // null, so only the pair itself goes.
    FreeIfPresent(fSearchPair);
    fSearchPair = nullptr;
    TKeyPairList::Free();
}

// A key already present is not replaced: a second pair joins the first.
void TKeyObjectPairList::AddObject(uint32_t key, TMAObject* object) {
    auto* pair = NewKeyObject<TKeyObjectPair>();
    pair->InitKeyObjectPair(key, object);
    Insert(pair);
}

// The object still belongs to the list and must not be freed by the caller. Null means either no
// such key or a pair stored without an object.
TMAObject* TKeyObjectPairList::LookupObject(uint32_t key) {
    fSearchPair->fKey = key;
    auto* pair = static_cast<TKeyObjectPair*>(FindPair(fSearchPair));
    return pair ? pair->fObject : nullptr;
}

void TKeyHandlePairList::InitKeyHandlePairList() {
    InitKeyPairList();
    fSearchPair = NewKeyObject<TKeyHandlePair>();
    fSearchPair->InitKeyHandlePair(0, nullptr);
}

void TKeyHandlePairList::Free() {
    FreeIfPresent(fSearchPair);
    fSearchPair = nullptr;
    TKeyPairList::Free();
}

void TKeyHandlePairList::AddHandle(uint32_t key, mm::Handle handle) {
    auto* pair = NewKeyObject<TKeyHandlePair>();
    pair->InitKeyHandlePair(key, handle);
    Insert(pair);
}

mm::Handle TKeyHandlePairList::LookupHandle(uint32_t key) {
    fSearchPair->fKey = key;
    auto* pair = static_cast<TKeyHandlePair*>(FindPair(fSearchPair));
    return pair ? pair->fHandle : nullptr;
}

void TKeyStringPairList::InitKeyStringPairList() {
    InitKeyPairList();
    fSearchPair = NewKeyObject<TKeyStringPair>();
    fSearchPair->InitKeyStringPair(0, "");
}

void TKeyStringPairList::Free() {
    FreeIfPresent(fSearchPair);
    fSearchPair = nullptr;
    TKeyPairList::Free();
}

void TKeyStringPairList::AddString(uint32_t key, std::string_view text) {
    auto* pair = NewKeyObject<TKeyStringPair>();
    pair->InitKeyStringPair(key, text);
    Insert(pair);
}

std::string TKeyStringPairList::LookupString(uint32_t key) {
    fSearchPair->fKey = key;
    auto* pair = static_cast<TKeyStringPair*>(FindPair(fSearchPair));
    return pair ? pair->fString : std::string();
}

// The list is ordered by key, not by text, so this has to go through the pairs one by one.
uint32_t TKeyStringPairList::KeyOfString(std::string_view text) {
    for (int32_t i = 1; i <= static_cast<int32_t>(fCount); ++i) {
        auto* pair = static_cast<TKeyStringPair*>(At(i));
        if (pair->fString == text)
            return pair->fKey;
    }
    return kBlankTypeCode;
}

void TKeyStringPairList::LoadTNMs(int16_t id) {
    mm::Handle resource = res::GetResource(res::MakeResType("TNMs"), id);
    if (!resource)
        Failure(kXMLNoMemory, 0);
    // Detached, the handle no longer belongs to the Resource Manager, so it can be disposed of
    // below like any other memory block.
    res::DetachResource(resource);
    // `data` points straight into the block, which must not move while AddString allocates.
    mm::HLock(resource);
    try {
        const auto* data = reinterpret_cast<const uint8_t*>(*resource);
        const int32_t size = mm::GetHandleSize(resource);
        if (size < 2)
            Failure(kXMLNoMemory, 0);
        const int16_t count = static_cast<int16_t>((data[0] << 8) | data[1]);
        int32_t offset = 2;
        for (int16_t i = 0; i < count; ++i) {
            // The first test makes sure that the length byte exists before the second reads it. An
            // entry at offset 2 with a 4-byte name needs 5 + 4 = 9 bytes; the offset then becomes
            // 11 and is padded to 12.
            if (size - offset < 5 || size - offset < 5 + data[offset + 4])
                Failure(kXMLNoMemory, 0);
            const uint32_t key = (uint32_t{data[offset]} << 24) | (uint32_t{data[offset + 1]} << 16) |
                                 (uint32_t{data[offset + 2]} << 8) | data[offset + 3];
            const uint8_t length = data[offset + 4];
            AddString(key, std::string_view(reinterpret_cast<const char*>(data + offset + 5), length));
            offset += 5 + length;
            offset += offset & 1;
        }
    } catch (...) {
        mm::HUnlock(resource);
        mm::DisposeHandle(resource);
        throw;
    }
    mm::HUnlock(resource);
    mm::DisposeHandle(resource);
}

// To be called once: a second call would overwrite the pointers and leave the earlier lists
// unreachable.
void InitUXMLUtils() {
    gKeyObjectPairs = NewKeyObject<TKeyObjectPairList>();
    gKeyObjectPairs->InitKeyObjectPairList();
    gKeyHandlePairs = NewKeyObject<TKeyHandlePairList>();
    gKeyHandlePairs->InitKeyHandlePairList();
    gTypeNames = NewKeyObject<TKeyStringPairList>();
    gTypeNames->InitKeyStringPairList();
    gTypePluralNames = NewKeyObject<TKeyStringPairList>();
    gTypePluralNames->InitKeyStringPairList();
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && cf::LowerCaseMacRoman(a) == cf::LowerCaseMacRoman(b);
}

void FailXMLCancel() { Failure(0, kXMLCancelMessage); }
