// Value objects: the typed values that fields of reflective objects hold.
// Every value can be read and written as every type; each class converts
// between its own storage and the others. Numbers in text are decimal;
// doubles in text carry a decimal comma and always use the C library's
// plain number format, whatever locale the process runs in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CGObject.h"
#include "DMYLong.h"

// Names one public object for the life of the process; 0 is none.
using tGOHandle = uintptr_t;

class CGObjectIntegral : public CGObject {
public:
    CGObjectIntegral* AsIntegral() override { return this; }
    virtual bool GetBool() const;
    virtual int16_t GetShort() const;
    virtual int32_t GetLong() const;
    virtual int64_t GetLongLong() const;
    virtual tGOType GetGOType() const;
    virtual tGOHandle GetPointer() const;
    virtual vodarur::DMYLong GetDMYLong() const;
    virtual double GetDouble() const;
    virtual CStr255_AC GetValAsString() const;
    virtual int32_t GetStringLength() const;
    // The text and its length. Numbers, dates and codes are formatted into
    // one buffer per thread that the next such call on the thread reuses;
    // strings answer their own characters.
    virtual void GetValAsText(const char*& text, int32_t& length) const;
    virtual std::string GetValAsStdString() const;
    virtual int32_t Evaluate();
    // The value in thousandths, as the German amount text of the kernel's
    // texts 9003:64 (locale) and 9003:65 (pattern).
    virtual CStr255_AC GetValAsFormattedString() const;

    virtual void SetBool(bool value);
    virtual void SetShort(int16_t value);
    virtual void SetLong(int32_t value);
    virtual void SetLongLong(int64_t value);
    virtual void SetGOType(tGOType value);
    virtual void SetPointer(tGOHandle value);
    virtual void SetDMYLong(const vodarur::DMYLong& value);
    virtual void SetDouble(double value);
    // More than 255 characters: 101.
    virtual void SetValAsCString(const char* text);
    virtual void SetVal(const CStr255_AC& text);
    // A length outside 0 to 255: 101.
    virtual void SetValAsText(const char* text, int32_t length);
    virtual void SetValAsStdString(const std::string& text);

    virtual int32_t GetIntegralValue() const = 0;
    virtual void SetIntegralValue(int32_t value);
};

class CGObjectBool : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    uint8_t fValue = 0;
};

class CGObjectShort : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    int16_t fValue = 0;
};

class CGObjectLong : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    int32_t fValue = 0;
};

class CGObjectLongLong : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    int64_t GetLongLong() const override;
    void SetLongLong(int64_t value) override;
    double GetDouble() const override;
    void SetDouble(double value) override;
    CStr255_AC GetValAsString() const override;
    void SetVal(const CStr255_AC& text) override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    int64_t fValue = 0;
};

// The text conversions of codes; the value is computed by the subclass.
class CGObjectGOTypeBase : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    CStr255_AC GetValAsString() const override;
    void SetVal(const CStr255_AC& text) override;
};

class CGObjectGOType : public CGObjectGOTypeBase {
public:
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    tGOType fValue = kGOTypeNone;
};

// The handle of a public object; not owned.
class CGObjectPointer : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    tGOHandle GetPointer() const override;
    void SetPointer(tGOHandle value) override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

protected:
    tGOHandle fHandle = 0;
};

// What an owning handle needs of the process's handle map: deleting the
// live public object that a handle names. Installed by the host object
// interface; without it no public object exists and nothing is deleted.
class CGOHandleMapAccess {
public:
    virtual ~CGOHandleMapAccess();
    // Deletes the object when the handle names a live public object;
    // nothing otherwise.
    virtual void DeleteLiveObject(tGOHandle handle) = 0;
};
// Answers the access it replaces; null removes it.
CGOHandleMapAccess* SetGOHandleMapAccess(CGOHandleMapAccess* access);

// The handle of a public object that this value owns: replacing or
// destroying the value deletes the object.
class CGObjectAutoPointer : public CGObjectPointer {
public:
    CGObjectAutoPointer() = default;
    CGObjectAutoPointer(const CGObjectAutoPointer&) = delete;
    CGObjectAutoPointer& operator=(const CGObjectAutoPointer&) = delete;
    ~CGObjectAutoPointer() override;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The same handle again keeps the object; another one deletes it first.
    void SetPointer(tGOHandle value) override;
    virtual void Release();
};

class CGObjectDMYLongBase : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
};

class CGObjectDMYLong : public CGObjectDMYLongBase {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // "DD.MM.YYYY"; no date gives "00.00.0000".
    CStr255_AC GetValAsString() const override;
    void SetVal(const CStr255_AC& text) override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    vodarur::DMYLong fValue;
};

class CGObjectDoubleBase : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
};

class CGObjectDouble : public CGObjectDoubleBase {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    int64_t GetLongLong() const override;
    void SetLongLong(int64_t value) override;
    double GetDouble() const override;
    void SetDouble(double value) override;
    CStr255_AC GetValAsString() const override;
    void SetVal(const CStr255_AC& text) override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

private:
    double fValue = 0.0;
};

// Values kept as text; numbers, dates and codes are converted through it.
class CGObjectStringBase : public CGObjectIntegral {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    tGOType GetGOType() const override;
    vodarur::DMYLong GetDMYLong() const override;
    void SetDMYLong(const vodarur::DMYLong& value) override;
    double GetDouble() const override;
    void SetDouble(double value) override;
    int32_t GetIntegralValue() const override;
    void SetIntegralValue(int32_t value) override;

    virtual int32_t GetMaxLength() const;
};

// A text of at most N characters; longer texts are cut.
template <uint8_t N>
class CGObjectString : public CGObjectStringBase {
public:
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override
    {
        return ReportClass(GOType("strg"), callback, user, out) ||
               CGObjectStringBase::IterateSuperClassesTill(callback, user, out);
    }
    CStr255_AC GetValAsString() const override { return CStr255_AC(fText.Pascal()); }
    int32_t GetStringLength() const override { return fText.Length(); }
    void GetValAsText(const char*& text, int32_t& length) const override
    {
        text = fText.Chars();
        length = fText.Length();
    }
    std::string GetValAsStdString() const override { return std::string(fText.View()); }
    void SetVal(const CStr255_AC& text) override { CPascalStr_AC::AssignMax(fText, text, N); }
    int32_t GetMaxLength() const override { return N; }

private:
    TemplatePascalStr<static_cast<std::size_t>(N) + 1> fText;
};

// A text of any length.
class CGObjectText : public CGObjectStringBase {
public:
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // More than 255 characters: 100.
    CStr255_AC GetValAsString() const override;
    int32_t GetStringLength() const override;
    void GetValAsText(const char*& text, int32_t& length) const override;
    std::string GetValAsStdString() const override;
    void SetValAsCString(const char* text) override;
    void SetVal(const CStr255_AC& text) override;
    // A negative length: 101.
    void SetValAsText(const char* text, int32_t length) override;
    void SetValAsStdString(const std::string& text) override;
    int32_t GetMaxLength() const override;

private:
    std::string fText;
};

// The decimal-comma text of a double: "%.2f" with its point as a comma.
CStr255_AC DoubleToCommaText(double value);
// The double at the start of a text whose first comma stands for the point;
// 0.0 when the text does not start with a number.
double DoubleFromCommaText(std::string_view text);

// "intg": every value class; "strg" makes a string of 255 characters.
class CGObjectFactoryIntegral : public CGObjectFactory {
public:
    CGObjectFactoryIntegral();
    tGOType GetFactoryID() const override;

    static CGObjectFactoryIntegral& GetInstance();
};
