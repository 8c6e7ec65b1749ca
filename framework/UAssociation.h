// A small dictionary from text keys to text values (each at most 255
// bytes), kept sorted by key compared byte by byte. Keys are unique.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "UList.h"
#include "resources/MemoryManager.h"

class TEntry : public TMAObject {
    MA_DECLARE_CLASS(TEntry)
public:
    // Frees the entry itself and raises again when a text cannot be stored.
    virtual void InitEntry(std::string_view key, std::string_view value);
    virtual void SetValue(std::string_view value);
    void Free() override;

    std::string Key() const;
    std::string Value() const;

    mm::Handle fKey = nullptr;   // length-prefixed text
    mm::Handle fValue = nullptr; // length-prefixed text
};

class TEntriesList : public TSortedList {
    MA_DECLARE_CLASS(TEntriesList)
public:
    virtual void InitEntriesList();
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

class TAssociation : public TMAObject {
    MA_DECLARE_CLASS(TAssociation)
public:
    using EntryProc = void (*)(TEntry* entry, void* userData);
    using EntryTest = bool (*)(TEntry* entry, void* userData);

    virtual void InitAssociation();
    virtual bool GetValue(std::string_view key, std::string& value);
    virtual bool GetKey(std::string_view value, std::string& key);
    virtual void EachEntry(EntryProc proc, void* userData);
    virtual TEntry* FindEntryByKey(std::string_view key);
    virtual TEntry* FindEntryByValue(std::string_view value);
    virtual TEntry* FirstEntryThat(EntryTest test, void* userData);
    virtual void SetValue(std::string_view key, std::string_view value);
    // Both remove the entry from the association and free it.
    virtual void DeleteKey(std::string_view key);
    virtual void DeleteValue(std::string_view value);
    void Free() override;

    TEntriesList* fEntries = nullptr;
};

// Test seam: called with the bytes of every key or value text just before
// its memory is released or resized, after they were overwritten.
void SetAssociationReleaseObserverForTesting(std::function<void(const char* bytes, int32_t size)> observer);
