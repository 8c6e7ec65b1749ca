// The root of the reflective objects that statement parsing is built from:
// four-character type codes, the class chain every object reports, the
// factories that make objects by class code and the one registry that finds
// factories by their id.
#pragma once

#include <cstdint>
#include <map>

#include "CGObjectStorage.h"
#include "CStr255_AC.h"

// Four characters in a signed 32-bit value, the first in the most
// significant byte. Maps keyed by codes order them as signed values.
using tGOType = int32_t;

constexpr tGOType GOType(const char (&code)[5])
{
    return static_cast<tGOType>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// "____": no type; the initial code of a type-code value.
inline constexpr tGOType kGOTypeNone = GOType("____");

// The four characters, in order.
CStr255_AC GOTypeToString(tGOType code);
// The first four characters; a shorter text is padded with blanks ("" gives
// four blanks).
tGOType GOTypeFromString(const CStr255_AC& text);

class CGObject;
class CGObjectIntegral;
class CGObjectTree;

// Called once per code of a class chain; answers true to end the walk.
using GOClassCallback = bool (*)(tGOType code, void* user, void*& out);

class CGObject {
public:
    CGObject() = default;
    CGObject(const CGObject&) = default;
    CGObject& operator=(const CGObject&) = default;

    virtual tGOType GetClass() const;
    // Reports the class's own code and then those of its bases, setting out
    // to null before each call; true as soon as the callback answers true.
    virtual bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const;
    virtual ~CGObject();
    virtual bool IsClass(tGOType code) const;
    virtual bool IsKindOf(tGOType code) const;
    // This object as a value; null for objects that are none. Every field
    // set makes a value by class code and checks it through this, which a
    // cast made slower than the rest of the set.
    virtual CGObjectIntegral* AsIntegral() { return nullptr; }

    // Objects and values come from the object storage: a parsed tree is
    // made and freed without a heap search per node.
    static void* operator new(std::size_t size) { return AllocateGObjectStorage(size); }
    static void operator delete(void* storage) noexcept { FreeGObjectStorage(storage); }

protected:
    // One step of a class chain: reports `code` to the callback.
    static bool ReportClass(tGOType code, GOClassCallback callback, void* user, void*& out)
    {
        out = nullptr;
        return callback(code, user, out);
    }
};

// Makes objects by class code. Derived factories construct their base
// first, so they make every class their bases make. The caller owns what
// CreateObject answers.
class CGObjectFactory {
public:
    using Creator = CGObject* (*)(CGObjectTree* parent);

    CGObjectFactory();
    CGObjectFactory(const CGObjectFactory&) = delete;
    CGObjectFactory& operator=(const CGObjectFactory&) = delete;

    virtual tGOType GetFactoryID() const;
    // Null when no creator is registered for the code.
    virtual CGObject* CreateObject(tGOType classCode, CGObjectTree* parent);
    virtual bool CanCreate(tGOType classCode) const;
    // Replaces a creator registered earlier for the same code.
    virtual void RegisterCreator(tGOType classCode, Creator creator);
    virtual ~CGObjectFactory();

    // The process's "obje" factory.
    static CGObjectFactory& GetInstance();

private:
    std::map<tGOType, Creator> fCreators;
};

// The process's registry of factories by id; it does not own them.
class CGObjectFactoryHandler {
public:
    CGObjectFactoryHandler() = default;
    CGObjectFactoryHandler(const CGObjectFactoryHandler&) = delete;
    CGObjectFactoryHandler& operator=(const CGObjectFactoryHandler&) = delete;

    // Replaces a factory registered earlier under the same id.
    virtual void RegisterFactory(CGObjectFactory* factory);
    // 100 when no factory is registered under the id.
    virtual CGObjectFactory* GetFactory(tGOType factoryID) const;
    virtual CGObject* CreateObject(tGOType factoryID, tGOType classCode, CGObjectTree* parent);
    virtual bool CanCreate(tGOType factoryID, tGOType classCode) const;
    virtual ~CGObjectFactoryHandler();

    static CGObjectFactoryHandler& GetInstance();

private:
    std::map<tGOType, CGObjectFactory*> fFactories;
};

// The object of that class from that factory; the caller owns it. 100 when
// the id names no factory or the factory has no creator for the class.
CGObject* CreateGObject(tGOType factoryID, tGOType classCode, CGObjectTree* parent);
// 100 when the id names no factory.
bool CanCreateGObject(tGOType factoryID, tGOType classCode);

// A predicate over objects, for searching object trees.
class CGObjectTester {
public:
    CGObjectTester() = default;
    CGObjectTester(const CGObjectTester&) = delete;
    CGObjectTester& operator=(const CGObjectTester&) = delete;
    virtual ~CGObjectTester();
    virtual bool Test(const CGObject* object) = 0;
};

// Two testers, both always asked, joined by a combine function. Owns none.
class CGObjectTesterDouble : public CGObjectTester {
public:
    using Combine = bool (*)(bool first, bool second);

    CGObjectTesterDouble(CGObjectTester* first, CGObjectTester* second, Combine combine);
    bool Test(const CGObject* object) override;

    static bool And(bool first, bool second);

private:
    CGObjectTester* fFirst;
    CGObjectTester* fSecond;
    Combine fCombine;
};

// A class that only adds its own code to the chain of `Base`: for the many
// small classes of the statement grammars that differ in nothing else.
template <class Base, tGOType Code>
class TGOClassCode : public Base {
public:
    using Base::Base;

    tGOType GetClass() const override { return Code; }
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override
    {
        return CGObject::ReportClass(Code, callback, user, out) || Base::IterateSuperClassesTill(callback, user, out);
    }
};
