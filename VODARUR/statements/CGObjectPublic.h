// Public objects: trees that the application reaches by handle. Each gets a
// handle from one process-wide counter (from 1, never given out twice) and
// is entered in the process-wide handle map for its life. A public object
// can hand its parsing to the application (callback 31, then 32) and offers
// mapped views whose texts the application supplies (callback 33).
//
// All of this runs on one thread at a time (the application's main thread,
// or a dialog thread while the main thread waits for it).
#pragma once

#include <cstdint>

#include "CGObjectTree.h"

// The three requests that public objects make of the application. The
// kernel's callback implements them; without one installed every request
// answers 0 and takes nothing, so objects parse themselves.
class CGOHostCallback {
public:
    virtual ~CGOHostCallback();
    // Kind 31: the application may take the first `consumed` characters of
    // `text` (at most 255 characters of the input). Answers a result code.
    virtual int32_t GOObjectCallback(tGOHandle handle, const CStr255_AC& text, int32_t& consumed) = 0;
    // Kind 32: the object has been parsed.
    virtual int32_t GOObjectNotify(tGOHandle handle) = 0;
    // Kind 33: the text of a field of the source object.
    virtual int32_t GOGetMappedValue(tGOHandle handle, tGOType field, CStr255_AC& text) = 0;
};
// Installs the callback (not owned; null removes it); answers the previous.
CGOHostCallback* SetGOHostCallback(CGOHostCallback* callback);

class CGObjectMappedFields;

class CGObjectPublic : public CGObjectTree {
public:
    // Appended to the parent's children when a parent is given.
    explicit CGObjectPublic(CGObjectPublic* parent = nullptr);
    ~CGObjectPublic() override;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // Offers the text to the application first (see CallHost); parses
    // itself when the application took nothing, then tells the
    // application. A failure resets the object and sets the input back.
    void Parse(CRandomAccessStream_AC& input) override;

    tGOHandle GetHandle() const { return fHandle; }

    virtual tGOHandle GetPointer(tGOType field) const;
    virtual tGOHandle GetPointer(tGOType field);
    // The live public object named by the field's handle; null.
    virtual CGObjectPublic* GetObject(tGOType field) const;
    virtual CGObjectPublic* GetObject(tGOType field);
    // As GetObject; 100 when there is none.
    virtual CGObjectPublic* GetExistingObject(tGOType field) const;
    virtual CGObjectPublic* GetExistingObject(tGOType field);
    virtual void SetPointer(tGOType field, tGOHandle handle);
    virtual void SetObject(tGOType field, const CGObjectPublic* object);
    // The field owns the object: replacing or deleting the field deletes it.
    virtual void SetAutoPointer(tGOType field, tGOHandle handle);
    virtual void SetAutoObject(tGOType field, const CGObjectPublic* object);
    virtual tGOHandle GetParentHandle() const;
    virtual tGOHandle GetFirstChildHandle() const;
    virtual tGOHandle GetLastChildHandle() const;
    virtual tGOHandle GetPreviousHandle() const;
    virtual tGOHandle GetNextHandle() const;
    virtual void MarkInUse() const;
    virtual void UnmarkInUse() const;
    virtual bool IsInUse() const;
    // A new view of this object without parent; the caller owns it.
    virtual CGObjectMappedFields* NewMappedFields() const;
    virtual tGOHandle GetMappedFieldsHandle() const;
    // The first object of class "srcl" within depth "srdp" (0 counts as 1),
    // this object first; SearchNext skips the one found last time.
    virtual tGOHandle Search();
    virtual tGOHandle SearchNext();
    virtual bool HasField(tGOType field) const;
    virtual bool FieldExists() const;
    virtual bool UsesCallback() const;
    virtual int32_t NotifyHost();
    // 0 without asking when "usca" is false.
    virtual int32_t CallHost(const CStr255_AC& text, int32_t& consumed);

    // The live public object of a handle; null for 0 and unknown handles.
    static CGObjectPublic* FindObject(tGOHandle handle);
    // The smallest live handle above `after`; 0 when there is none.
    static tGOHandle NextLiveHandle(tGOHandle after);
    // Removes one in-use entry of the handle.
    static void UnmarkHandleInUse(tGOHandle handle);
    // Whether the object or one of its descendants is in use.
    static bool HoldsObjectInUse(const CGObjectTree* tree);

private:
    tGOHandle SearchExcluding(tGOHandle excluded);

    tGOHandle fHandle;
};

// Keeps `object` in the in-use list while alive. It holds the handle, not
// the object, so that it ends safely whatever happened to the object.
class CGOInUseMark {
public:
    explicit CGOInUseMark(const CGObjectPublic& object) : fHandle(object.GetHandle()) { object.MarkInUse(); }
    ~CGOInUseMark() { CGObjectPublic::UnmarkHandleInUse(fHandle); }
    CGOInUseMark(const CGOInUseMark&) = delete;
    CGOInUseMark& operator=(const CGOInUseMark&) = delete;

private:
    tGOHandle fHandle;
};

// A view of another public object, its source: it stores its fields in the
// source's field map, and its texts come from the class or the application.
// Once the source is gone every field read fails with 100.
class CGObjectMappedFields : public CGObjectPublic {
public:
    explicit CGObjectMappedFields(const CGObjectPublic* source);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    FieldMap& GetFieldMap() const override;
    const FieldMap* FindFieldMap() const override;
    CStr255_AC GetValAsString(tGOType field) const override;
    CStr255_AC GetValAsString(tGOType field) override;

    // 100 when the source is gone.
    virtual CGObjectPublic* GetSource() const;
    virtual tGOHandle GetSourceHandle() const;
    virtual CStr255_AC GetMappedValue(tGOType field) const;
    // False here; classes that know texts of their own fill `text`.
    virtual bool LookupMappedValue(tGOType field, CStr255_AC& text) const;

private:
    tGOHandle fSource;
};

// Passes every object but the public object with the handle.
class CGObjectTesterNotRefCon : public CGObjectTester {
public:
    explicit CGObjectTesterNotRefCon(tGOHandle handle) : fHandle(handle) {}
    bool Test(const CGObject* object) override;

private:
    tGOHandle fHandle;
};
