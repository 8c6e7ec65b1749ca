// Objects with fields arranged in trees: a parent (not owned) and an owned,
// ordered list of children with 1-based positions. Deleting a tree deletes
// all its descendants. The testers compare named fields when searching.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CGObjectFields.h"

class CHBCISWIFTObject;

class CGObjectTree : public CGObjectFields {
public:
    using ChildList = std::vector<CGObjectTree*>;
    // Order of two children by a field: negative, 0 or positive.
    using CompareFunction = int (*)(CGObjectTree* a, CGObjectTree* b, tGOType field);

    // Appended at the end of the parent's children when a parent is given.
    explicit CGObjectTree(CGObjectTree* parent = nullptr);
    // Leaves the parent, deletes the children (last first), then the fields.
    ~CGObjectTree() override;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // Deletes the children.
    void Reset() override;
    // Writes the children in order.
    void Write(CRandomAccessStream_AC& output) override;

    virtual CGObjectTree* GetParent() const;
    // 100 without parent.
    virtual CGObjectTree* GetExistingParent() const;
    // Appended at the end of the new parent's children; the same parent
    // keeps the position. The object itself or one of its descendants as
    // the new parent: -32001.
    virtual void SetParent(CGObjectTree* parent);
    // Inserted at the 1-based position (1 to count + 1, counted without
    // this object); another position or a cycle: -32001, nothing changed.
    virtual void SetParentAt(CGObjectTree* parent, int32_t position);
    // 1-based; 0 without parent.
    virtual int32_t GetIndex() const;
    virtual CGObjectTree* GetPrevious() const;
    virtual CGObjectTree* GetNext() const;
    virtual bool HasChildList() const;
    virtual ChildList& GetChildList();
    virtual int32_t CountChildren() const;
    // -32001 outside 1 to count.
    virtual CGObjectTree* GetChild(int32_t index) const;
    virtual CGObjectTree* GetFirstChild() const;
    virtual CGObjectTree* GetLastChild() const;
    virtual void DeleteChildren();
    // 0 when not a child; -32001 when there are no children.
    virtual int32_t IndexOfChild(const CGObjectTree* child) const;
    // Pre-order: this object, then the children with depth - 1 (16 bits).
    virtual CGObjectTree* FindDescendant(CGObjectTester& tester, int16_t depth);
    virtual CGObjectTree* FindInChildren(CGObjectTester& tester, int32_t first, int32_t last, int16_t depth);
    virtual CGObjectTree* FindAncestor(CGObjectTester& tester);
    // Moves first ... last (both children) to the end of the new parent.
    virtual void MoveChildren(CGObjectTree* first, CGObjectTree* last, CGObjectTree* parent);
    // Moves first ... last into the wrapper and puts it where first was.
    virtual void WrapChildren(CGObjectTree* first, CGObjectTree* last, CGObjectTree* wrapper);
    virtual void SortChildren(tGOType field, CompareFunction compare);
    // The class codes from the root down, joined by "/".
    virtual CStr255_AC GetPath() const;

    int32_t FindChildIndex(CGObjectTester& tester) const;
    int32_t FindChildIndexInRange(CGObjectTester& tester, int32_t first, int32_t last) const;
    static int CompareFieldTexts(CGObjectTree* a, CGObjectTree* b, tGOType field);

    // Whether `object` is this object or lies below it.
    bool IsSelfOrAncestorOf(const CGObjectTree* object) const;

    // This object as a SWIFT object; null for every other tree. Every
    // object of a statement walks up to its parser through this many times
    // per field, where a cast per step cost more than the reading.
    virtual const CHBCISWIFTObject* AsSWIFTObject() const { return nullptr; }

private:
    void DetachFromParent();
    void CheckNewParent(const CGObjectTree* parent) const;

    CGObjectTree* fParent = nullptr;
    std::unique_ptr<ChildList> fChildren;
};

template <class T>
class CGObjectTesterField : public CGObjectTester {
public:
    CGObjectTesterField(tGOType field, const T& expected) : fField(field), fExpected(expected) {}

protected:
    tGOType fField;
    T fExpected;
};

// The field read as a code equals the expected code; with "clas", the
// object's class. An object without named fields never passes.
class CGObjectTesterFieldGOType : public CGObjectTesterField<tGOType> {
public:
    using CGObjectTesterField::CGObjectTesterField;
    bool Test(const CGObject* object) override;
};

// The field's text equals the expected text.
class CGObjectTesterFieldString : public CGObjectTesterField<CStr255_AC> {
public:
    using CGObjectTesterField::CGObjectTesterField;
    bool Test(const CGObject* object) override;
};
