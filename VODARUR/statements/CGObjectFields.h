// Objects with named fields: a field is addressed by a four-character code
// and holds a value object. It is either stored in the object or computed by
// a field function that a class registers for its class code; a stored value
// hides a function of the same code.
//
// Field functions are process-wide objects shared by every instance of the
// owner class. A lookup never writes the owner into the shared object: it
// hands out a copy bound to the object being read (CGObjectFieldRef), so
// reading computed fields of two objects never mixes them up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CachedDynamicCast.h"
#include "CException_AC.h"
#include "CGObjectCharsReader.h"
#include "CGObjectIntegral.h"

class CGObjectFields;

// Writes itself as text; nothing here.
class CGObjectWritable : public CGObjectCharsReader {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    virtual void Write(CRandomAccessStream_AC& output);
};

// A field's value as a lookup found it: a stored value (owned by the
// object) or a field function bound to the object for this read (owned
// here). Empty when the field is absent.
class CGObjectFieldRef {
public:
    CGObjectFieldRef() = default;
    explicit CGObjectFieldRef(CGObjectIntegral* stored) : fValue(stored) {}
    explicit CGObjectFieldRef(std::unique_ptr<CGObjectIntegral> bound) : fValue(bound.get()), fBound(std::move(bound)) {}

    CGObjectIntegral* get() const { return fValue; }
    CGObjectIntegral* operator->() const { return fValue; }
    explicit operator bool() const { return fValue != nullptr; }

private:
    CGObjectIntegral* fValue = nullptr;
    std::unique_ptr<CGObjectIntegral> fBound;
};

// The stored fields of one object in ascending field-code order. An object
// stores a handful of fields and a parsed statement has millions of
// objects, so the fields sit in one small block per object instead of one
// tree node per field.
class CGObjectFieldMap {
public:
    using value_type = std::pair<tGOType, std::unique_ptr<CGObjectIntegral>>;
    using Entries = std::vector<value_type, GObjectStorageAllocator<value_type>>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    static void* operator new(std::size_t size) { return AllocateGObjectStorage(size); }
    static void operator delete(void* storage) noexcept { FreeGObjectStorage(storage); }

    iterator begin() { return fEntries.begin(); }
    iterator end() { return fEntries.end(); }
    const_iterator begin() const { return fEntries.begin(); }
    const_iterator end() const { return fEntries.end(); }
    bool empty() const { return fEntries.empty(); }
    std::size_t size() const { return fEntries.size(); }
    iterator find(tGOType field);
    const_iterator find(tGOType field) const;
    // The slot of the field, made empty in its place when it is new.
    std::unique_ptr<CGObjectIntegral>& operator[](tGOType field);
    iterator erase(iterator position) { return fEntries.erase(position); }

private:
    Entries fEntries;
};

class CGObjectFields : public CGObjectWritable {
public:
    using FieldMap = CGObjectFieldMap;

    // Field functions over const members know their owner through this.
    class MHasConstGObjectFields {
    public:
        virtual ~MHasConstGObjectFields();
        virtual void SetOwner(const CGObjectFields* owner) { fOwner = owner; }
        virtual const CGObjectFields* GetOwner() const { return fOwner; }
        // A copy of the function bound to `owner`.
        virtual std::unique_ptr<CGObjectIntegral> NewBound(const CGObjectFields* owner) const = 0;

    private:
        const CGObjectFields* fOwner = nullptr;
    };

    // The same for non-const members.
    class MHasGObjectFields {
    public:
        virtual ~MHasGObjectFields();
        virtual void SetOwner(CGObjectFields* owner) { fOwner = owner; }
        virtual CGObjectFields* GetOwner() const { return fOwner; }
        virtual std::unique_ptr<CGObjectIntegral> NewBound(CGObjectFields* owner) const = 0;

    private:
        CGObjectFields* fOwner = nullptr;
    };

    CGObjectFields() = default;
    CGObjectFields(const CGObjectFields&) = delete;
    CGObjectFields& operator=(const CGObjectFields&) = delete;
    ~CGObjectFields() override;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The text of the field "valu".
    CStr255_AC GetResult() const override;

    // Getters: the const ones look up stored values and const field
    // functions, the others every field function. Absent fields read as
    // the default (false, 0, "", date 0).
    virtual bool GetBool(tGOType field) const;
    virtual bool GetBool(tGOType field);
    virtual int16_t GetShort(tGOType field) const;
    virtual int16_t GetShort(tGOType field);
    virtual int32_t GetLong(tGOType field) const;
    virtual int32_t GetLong(tGOType field);
    virtual int64_t GetLongLong(tGOType field) const;
    virtual int64_t GetLongLong(tGOType field);
    virtual CStr255_AC GetValAsFormattedString(tGOType field) const;
    virtual CStr255_AC GetValAsFormattedString(tGOType field);
    virtual tGOType GetGOType(tGOType field) const;
    virtual tGOType GetGOType(tGOType field);
    virtual vodarur::DMYLong GetDMYLong(tGOType field) const;
    virtual vodarur::DMYLong GetDMYLong(tGOType field);
    virtual double GetDouble(tGOType field) const;
    virtual double GetDouble(tGOType field);
    virtual CStr255_AC GetValAsString(tGOType field) const;
    virtual CStr255_AC GetValAsString(tGOType field);
    virtual int32_t GetStringLength(tGOType field) const;
    virtual int32_t GetStringLength(tGOType field);
    // Null and 0 when absent. The text stays valid while the stored value
    // is unchanged (computed values: until the next such read).
    virtual void GetValAsText(tGOType field, const char*& text, int32_t& length) const;
    virtual void GetValAsText(tGOType field, const char*& text, int32_t& length);
    virtual std::string GetValAsStdString(tGOType field) const;
    virtual std::string GetValAsStdString(tGOType field);
    virtual void EvaluateField(tGOType field);
    // The value's class code; "____" when absent.
    virtual tGOType GetFieldType(tGOType field);

    virtual void SetBool(tGOType field, bool value);
    virtual void SetShort(tGOType field, int16_t value);
    virtual void SetLong(tGOType field, int32_t value);
    virtual void SetLongLong(tGOType field, int64_t value);
    virtual void SetGOType(tGOType field, tGOType value);
    virtual void SetDMYLong(tGOType field, const vodarur::DMYLong& value);
    virtual void SetDouble(tGOType field, double value);
    virtual void SetCString(tGOType field, const char* text);
    virtual void SetString(tGOType field, const CStr255_AC& text);
    // A stored value of another class than "strg" that cannot take the
    // length fails with 101.
    virtual void SetText(tGOType field, const char* text, int32_t length);

    // The function registered for the class or its nearest base; null.
    virtual CGObjectIntegral* FindFieldFunction(tGOType field) const;
    virtual CGObjectFieldRef GetConstField(tGOType field) const;
    // Unbound: only for asking what the field is, never for its value.
    virtual CGObjectIntegral* PeekField(tGOType field);
    virtual CGObjectFieldRef GetField(tGOType field);
    virtual CGObjectIntegral* GetStoredField(tGOType field) const;
    // The stored value, else a new one of the class made by "tree".
    virtual CGObjectIntegral* GetFieldForSet(tGOType field, tGOType valueClass);
    virtual void SetField(tGOType field, CGObjectIntegral* value);
    virtual void DeleteField(tGOType field);
    virtual void RemoveField(tGOType field);

    // The member may set and delete fields: the codes are taken first and
    // each value is looked up again when its turn comes.
    template <class Owner>
    void ForEachFieldCode(void (Owner::*member)(tGOType field))
    {
        for (const tGOType code : StoredFieldCodes())
            if (GetStoredField(code) != nullptr)
                (static_cast<Owner*>(this)->*member)(code);
    }
    template <class Owner>
    void ForEachFieldValue(void (Owner::*member)(CGObjectIntegral* value))
    {
        for (const tGOType code : StoredFieldCodes())
            if (CGObjectIntegral* value = GetStoredField(code))
                (static_cast<Owner*>(this)->*member)(value);
    }
    template <class Owner>
    void ForEachField(void (Owner::*member)(tGOType field, CGObjectIntegral* value))
    {
        for (const tGOType code : StoredFieldCodes())
            if (CGObjectIntegral* value = GetStoredField(code))
                (static_cast<Owner*>(this)->*member)(code, value);
    }

    // The map of the stored fields (empty while none is stored).
    virtual FieldMap& GetFieldMap() const;
    // The same map for reading; a view of another object's fields answers
    // that object's map.
    virtual const FieldMap* FindFieldMap() const;
    // A string value able to hold `length` characters: 3 to 31 characters
    // in steps of four, then 63, 255, and beyond that a text of any length.
    virtual CGObjectIntegral* GetStringFieldForSet(tGOType field, int32_t length);

private:
    // The codes of the map in ascending order.
    std::vector<tGOType> StoredFieldCodes() const;

    // Inside the object rather than behind a pointer: nearly every object of
    // a parsed statement stores fields, and a map of its own would be one
    // more allocation and header per object. An empty map holds nothing.
    mutable FieldMap fFields;
};

// The process-wide registry of field functions by (class code, field code);
// a later registration under the same pair replaces the earlier one. The
// function is not owned (each lives for the process).
void RegisterFieldFunction(tGOType classCode, tGOType field, CGObjectIntegral* function);
CGObjectIntegral* LookupFieldFunction(tGOType classCode, tGOType field);

namespace GOFieldDetail {
// The owner of a bound function as the class the member needs; 100 when
// it is missing or of another class.
template <class Owner, class Given>
Owner* CheckedOwner(Given* owner)
{
    auto* typed = CachedDynamicCast<Owner>(owner);
    if (typed == nullptr)
        ThrowACMemFullError();
    return typed;
}

template <class Result>
int32_t AsIntegral(const Result& value)
{
    if constexpr (std::is_same_v<Result, bool>)
        return value ? 1 : 0;
    else
        return static_cast<int32_t>(static_cast<int64_t>(value));
}
} // namespace GOFieldDetail

// A value computed by a member of Owner (a const member with IsConst), one
// process-wide object registered at construction; lookups read copies of it
// bound to the object asked (NewBound).
template <class Owner, class Result, class Base, tGOType Code, bool IsConst>
class CGObjectFieldsFunctionOf
    : public Base,
      public std::conditional_t<IsConst, CGObjectFields::MHasConstGObjectFields, CGObjectFields::MHasGObjectFields> {
public:
    using Member = std::conditional_t<IsConst, Result (Owner::*)() const, Result (Owner::*)()>;
    using OwnerPointer = std::conditional_t<IsConst, const CGObjectFields*, CGObjectFields*>;
    // Marks the construction of a bound copy, which is not registered.
    struct Unregistered {};

    CGObjectFieldsFunctionOf(tGOType ownerClass, tGOType field, Member member) : fMember(member)
    {
        RegisterFieldFunction(ownerClass, field, this);
    }
    CGObjectFieldsFunctionOf(Unregistered, Member member) : fMember(member) {}

    tGOType GetClass() const override { return Code; }
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override
    {
        out = nullptr;
        return callback(Code, user, out) || Base::IterateSuperClassesTill(callback, user, out);
    }
    // Computed: writing does nothing.
    void SetIntegralValue(int32_t) override {}

protected:
    Result Call() const
    {
        using Target = std::conditional_t<IsConst, const Owner, Owner>;
        return (GOFieldDetail::CheckedOwner<Target>(this->GetOwner())->*fMember)();
    }
    template <class Self>
    static std::unique_ptr<CGObjectIntegral> Bind(const Self& self, OwnerPointer owner)
    {
        auto bound = std::make_unique<Self>(Unregistered{}, self.fMember);
        bound->SetOwner(owner);
        return bound;
    }

    Member fMember;
};

template <class Owner, class Result, class Base, tGOType Code>
using CGObjectFieldsConstFunction = CGObjectFieldsFunctionOf<Owner, Result, Base, Code, true>;
template <class Owner, class Result, class Base, tGOType Code>
using CGObjectFieldsFunction = CGObjectFieldsFunctionOf<Owner, Result, Base, Code, false>;

// Numbers, flags, codes and handles: the member's result is the value
// (wider results keep their full width for 64-bit and handle reads).
template <class Function>
class CGObjectFieldsIntegralValue : public Function {
public:
    using Function::Function;
    int32_t GetIntegralValue() const override { return GOFieldDetail::AsIntegral(this->Call()); }
    int64_t GetLongLong() const override { return static_cast<int64_t>(this->Call()); }
    tGOHandle GetPointer() const override { return static_cast<tGOHandle>(this->Call()); }
    std::unique_ptr<CGObjectIntegral> NewBound(typename Function::OwnerPointer owner) const override
    {
        return Function::Bind(*this, owner);
    }
};

// Texts: the member's CStr255_AC is the value.
template <class Function>
class CGObjectFieldsStringValue : public Function {
public:
    using Function::Function;
    CStr255_AC GetValAsString() const override { return this->Call(); }
    void SetVal(const CStr255_AC&) override {}
    std::unique_ptr<CGObjectIntegral> NewBound(typename Function::OwnerPointer owner) const override
    {
        return Function::Bind(*this, owner);
    }
};

// Calls a member without result when the field is evaluated; reads as 0.
template <class Function>
class CGObjectFieldsVoidValue : public Function {
public:
    using Function::Function;
    int32_t GetIntegralValue() const override
    {
        this->Call();
        return 0;
    }
    std::unique_ptr<CGObjectIntegral> NewBound(typename Function::OwnerPointer owner) const override
    {
        return Function::Bind(*this, owner);
    }
};

template <class Owner, class Result, class Base, tGOType Code>
using CGObjectFieldsConstFunctionIntegral = CGObjectFieldsIntegralValue<CGObjectFieldsConstFunction<Owner, Result, Base, Code>>;
template <class Owner, class Result, class Base, tGOType Code>
using CGObjectFieldsFunctionIntegral = CGObjectFieldsIntegralValue<CGObjectFieldsFunction<Owner, Result, Base, Code>>;
template <class Owner>
using CGObjectFieldsConstFunctionString =
    CGObjectFieldsStringValue<CGObjectFieldsConstFunction<Owner, CStr255_AC, CGObjectStringBase, GOType("strg")>>;
template <class Owner>
using CGObjectFieldsFunctionString =
    CGObjectFieldsStringValue<CGObjectFieldsFunction<Owner, CStr255_AC, CGObjectStringBase, GOType("strg")>>;
template <class Owner>
using CGObjectFieldsFunctionVoid = CGObjectFieldsVoidValue<CGObjectFieldsFunction<Owner, void, CGObjectIntegral, GOType("void")>>;
