// Small sorted dictionaries keyed by an unsigned 32-bit value, whose pairs
// carry an owned object, an owned memory handle or a text, and the four
// program-wide lists the XML code keeps: tag-text lists by caller key, field
// order handles by entity type code, and the singular and plural kind names
// read from 'TNMs' resources. Also the case-insensitive text comparison of
// the XML code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UList.h"
#include "resources/MemoryManager.h"

class TKeyPair : public TMAObject {
    MA_DECLARE_CLASS(TKeyPair)
public:
    virtual void InitKeyPair(uint32_t key);

    uint32_t fKey = 0;
};

// Frees its object with itself.
class TKeyObjectPair : public TKeyPair {
    MA_DECLARE_CLASS(TKeyObjectPair)
public:
    void Free() override;
    virtual void InitKeyObjectPair(uint32_t key, TMAObject* object);

    TMAObject* fObject = nullptr;
};

// Disposes of its handle with itself.
class TKeyHandlePair : public TKeyPair {
    MA_DECLARE_CLASS(TKeyHandlePair)
public:
    void Free() override;
    virtual void InitKeyHandlePair(uint32_t key, mm::Handle handle);

    mm::Handle fHandle = nullptr;
};

class TKeyStringPair : public TKeyPair {
    MA_DECLARE_CLASS(TKeyStringPair)
public:
    // The text is cut to 255 bytes.
    virtual void InitKeyStringPair(uint32_t key, std::string_view text);

    std::string fString;
};

// Pairs in ascending unsigned key order. Equal keys may coexist; a lookup
// finds one of them. The list owns its pairs and frees them with itself.
class TKeyPairList : public TSortedList {
    MA_DECLARE_CLASS(TKeyPairList)
public:
    void Free() override;
    virtual void InitKeyPairList();
    int16_t Compare(TMAObject* a, TMAObject* b) override;

protected:
    // The pair with the search pair's key, or nil.
    TKeyPair* FindPair(TKeyPair* searchPair);
};

class TKeyObjectPairList : public TKeyPairList {
    MA_DECLARE_CLASS(TKeyObjectPairList)
public:
    void Free() override;
    virtual void InitKeyObjectPairList();
    // The list takes over the object.
    virtual void AddObject(uint32_t key, TMAObject* object);
    virtual TMAObject* LookupObject(uint32_t key);

    TKeyObjectPair* fSearchPair = nullptr;
};

class TKeyHandlePairList : public TKeyPairList {
    MA_DECLARE_CLASS(TKeyHandlePairList)
public:
    void Free() override;
    virtual void InitKeyHandlePairList();
    // The list takes over the handle.
    virtual void AddHandle(uint32_t key, mm::Handle handle);
    virtual mm::Handle LookupHandle(uint32_t key);

    TKeyHandlePair* fSearchPair = nullptr;
};

class TKeyStringPairList : public TKeyPairList {
    MA_DECLARE_CLASS(TKeyStringPairList)
public:
    void Free() override;
    virtual void InitKeyStringPairList();
    // Adds every entry of 'TNMs' resource `id`: a big-endian 16-bit count,
    // then per entry a big-endian four-character code and a length-prefixed
    // Mac Roman name, padded to an even length. A missing resource, or one
    // that ends inside an entry, fails with -108; entries before the fault
    // stay added.
    virtual void LoadTNMs(int16_t id);
    virtual void AddString(uint32_t key, std::string_view text);
    // The text of a pair with the key; empty when there is none.
    virtual std::string LookupString(uint32_t key);
    // The key of the first pair in key order whose text equals `text` byte
    // for byte; four blanks when none does.
    virtual uint32_t KeyOfString(std::string_view text);

    TKeyStringPair* fSearchPair = nullptr;
};

inline constexpr uint32_t kBlankTypeCode = 0x20202020; // '    '

// Failures of the XML code: short memory and a missing resource, and the
// user's cancel (error 0 with message item 0 of string list 130), which ends
// an export or import without an alert.
inline constexpr int32_t kXMLNoMemory = -108;
inline constexpr int32_t kXMLCancelMessage = 8519680;
[[noreturn]] void FailXMLCancel();

extern TKeyObjectPairList* gKeyObjectPairs;
extern TKeyHandlePairList* gKeyHandlePairs;
extern TKeyStringPairList* gTypeNames;
extern TKeyStringPairList* gTypePluralNames;

// Creates the four global lists (empty); they live until the program ends.
void InitUXMLUtils();

// Equal after lower-casing both as Mac Roman text; lengths must match.
bool SameTextNoCase(std::string_view a, std::string_view b);
