/*
 * Links objects into ordered trees and keeps two records in step: a child's fParent and its entry
 * in the parent's fChildren. Moving an object checks for cycles and bad positions first, then
 * detaches it and enters it in the new list. A list is made by GetChildList when first needed, so
 * a leaf that was never given children holds just a null pointer. Deletion relies on the same
 * links, because a child takes itself out of its parent's list in its destructor. Searches hand
 * objects to a tester and stop at the first one it accepts.
 */
#include "CGObjectTree.h"

#include <algorithm>

#include "CachedDynamicCast.h"

namespace {

// GetIndex and CountChildren are virtual, so reading "indx" or "coun" through these member
// pointers reaches an override in a derived class.
CGObjectFieldsConstFunctionIntegral<CGObjectTree, int32_t, CGObjectIntegral, GOType("long")>
    gTreeIndex(GOType("tree"), GOType("indx"), &CGObjectTree::GetIndex);
CGObjectFieldsConstFunctionIntegral<CGObjectTree, int32_t, CGObjectIntegral, GOType("long")>
    gTreeCount(GOType("tree"), GOType("coun"), &CGObjectTree::CountChildren);

} // namespace

CGObjectTree::CGObjectTree(CGObjectTree* parent)
{
    if (parent != nullptr) {
        parent->GetChildList().push_back(this);
        fParent = parent;
    }
}

CGObjectTree::~CGObjectTree()
{
    DetachFromParent();
    DeleteChildren();
}

tGOType CGObjectTree::GetClass() const
{
    return GOType("tree");
}

bool CGObjectTree::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("tree"), callback, user, out) ||
           CGObjectFields::IterateSuperClassesTill(callback, user, out);
}

void CGObjectTree::Reset()
{
    DeleteChildren();
}

void CGObjectTree::Write(CRandomAccessStream_AC& output)
{
    for (int32_t index = 1; index <= CountChildren(); ++index)
        GetChild(index)->Write(output);
}

CGObjectTree* CGObjectTree::GetParent() const
{
    return fParent;
}

CGObjectTree* CGObjectTree::GetExistingParent() const
{
    if (fParent == nullptr)
        ThrowACMemFullError();
    return fParent;
}

bool CGObjectTree::IsSelfOrAncestorOf(const CGObjectTree* object) const
{
    for (const CGObjectTree* node = object; node != nullptr; node = node->fParent)
        if (node == this)
            return true;
    return false;
}

void CGObjectTree::CheckNewParent(const CGObjectTree* parent) const
{
    // Under itself the object would own itself: paths and searches would
    // never end.
    if (parent != nullptr && IsSelfOrAncestorOf(parent))
        ThrowACError(ACErr::kBadLength);
}

void CGObjectTree::DetachFromParent()
{
    if (fParent == nullptr)
        return;
    // Searched from the end: a tree deletes its children last first, so a
    // child leaving in its destructor is found at once and freeing a tree
    // stays linear in its nodes.
    ChildList& siblings = *fParent->fChildren;
    // base() of a reverse iterator points one past the element found, hence the - 1. The search
    // has to succeed: a set fParent means that this object stands in that list, and without an
    // entry the erase would reach before its start.
    siblings.erase(std::find(siblings.rbegin(), siblings.rend(), this).base() - 1);
    fParent = nullptr;
}

void CGObjectTree::SetParent(CGObjectTree* parent)
{
    if (parent == fParent)
        return;
    CheckNewParent(parent);
    DetachFromParent();
    if (parent != nullptr) {
        // The entry comes before fParent: if push_back throws for lack of memory, fParent is still
        // null and does not claim a missing entry.
        parent->GetChildList().push_back(this);
        fParent = parent;
    }
}

void CGObjectTree::SetParentAt(CGObjectTree* parent, int32_t position)
{
    CheckNewParent(parent);
    if (parent != nullptr) {
        // Positions count without this object, as it is detached before the insert. In A B C,
        // moving A within the same parent leaves a count of 2, so 1 to 3 are allowed, and position
        // 3 gives B C A.
        const int32_t countWithoutThis = parent->CountChildren() - (parent == fParent ? 1 : 0);
        if (position < 1 || position > countWithoutThis + 1)
            ThrowACError(ACErr::kBadLength);
    }
    DetachFromParent();
    if (parent != nullptr) {
        ChildList& children = parent->GetChildList();
        children.insert(children.begin() + (position - 1), this);
        fParent = parent;
    }
}

int32_t CGObjectTree::GetIndex() const
{
    return fParent != nullptr ? fParent->IndexOfChild(this) : 0;
}

CGObjectTree* CGObjectTree::GetPrevious() const
{
    const int32_t index = GetIndex();
    // Index 0 stands for no parent, so this test also keeps a null fParent from being used.
    return index > 1 ? fParent->GetChild(index - 1) : nullptr;
}

// Searches the parent's list for its own position, so walking n siblings this way takes time
// quadratic in n; a loop over GetChild does not.
CGObjectTree* CGObjectTree::GetNext() const
{
    const int32_t index = GetIndex();
    return index >= 1 && index < fParent->CountChildren() ? fParent->GetChild(index + 1) : nullptr;
}

bool CGObjectTree::HasChildList() const
{
    return fChildren != nullptr;
}

CGObjectTree::ChildList& CGObjectTree::GetChildList()
{
    if (!fChildren)
        fChildren = std::make_unique<ChildList>();
    return *fChildren;
}

int32_t CGObjectTree::CountChildren() const
{
    return fChildren ? static_cast<int32_t>(fChildren->size()) : 0;
}

CGObjectTree* CGObjectTree::GetChild(int32_t index) const
{
    if (index < 1 || index > CountChildren())
        ThrowACError(ACErr::kBadLength);
    return (*fChildren)[static_cast<std::size_t>(index - 1)];
}

CGObjectTree* CGObjectTree::GetFirstChild() const
{
    return GetChild(1);
}

CGObjectTree* CGObjectTree::GetLastChild() const
{
    // Without children this asks for index 0, which GetChild refuses with an error, so callers get
    // no null to test for.
    return GetChild(CountChildren());
}

void CGObjectTree::DeleteChildren()
{
    if (!fChildren)
        return;
    // Each child leaves the list in its destructor.
    while (!fChildren->empty())
        delete fChildren->back();
    // The list may go only now, since the children's DetachFromParent still reaches it through
    // fParent.
    fChildren.reset();
}

int32_t CGObjectTree::IndexOfChild(const CGObjectTree* child) const
{
    // Also covers a list that was never made, which the search below could not dereference.
    if (CountChildren() == 0)
        ThrowACError(ACErr::kBadLength);
    const auto found = std::find(fChildren->begin(), fChildren->end(), child);
    return found != fChildren->end() ? static_cast<int32_t>(found - fChildren->begin()) + 1 : 0;
}

CGObjectTree* CGObjectTree::FindDescendant(CGObjectTester& tester, int16_t depth)
{
    return FindInChildren(tester, 1, CountChildren(), depth);
}

// This object is tested before the range, so it can be the answer even when first to last is
// empty. The range limits this level only; below it FindDescendant opens all children.
CGObjectTree* CGObjectTree::FindInChildren(CGObjectTester& tester, int32_t first, int32_t last, int16_t depth)
{
    if (tester.Test(this))
        return this;
    if (depth == 0 || CountChildren() == 0 || last < first)
        return nullptr;
    // Depth 0 ends the descent, and 1 reaches the direct children. A negative depth works as a
    // very large one: -1 becomes -2 and so on, wrapping from -32768 to 32767, so it takes 65535
    // levels to reach 0. The unsigned step keeps that wrap well defined.
    const auto childDepth = static_cast<int16_t>(static_cast<uint16_t>(depth) - 1u);
    for (int32_t index = std::max(first, 1); index <= std::min(last, CountChildren()); ++index)
        if (CGObjectTree* found = GetChild(index)->FindDescendant(tester, childDepth))
            return found;
    return nullptr;
}

CGObjectTree* CGObjectTree::FindAncestor(CGObjectTester& tester)
{
    for (CGObjectTree* node = this; node != nullptr; node = node->fParent)
        if (tester.Test(node))
            return node;
    return nullptr;
}

void CGObjectTree::MoveChildren(CGObjectTree* first, CGObjectTree* last, CGObjectTree* parent)
{
    const int32_t firstIndex = IndexOfChild(first);
    const int32_t lastIndex = IndexOfChild(last);
    if (firstIndex == 0 || lastIndex < firstIndex)
        return;
    // The same index is used each time because the rest slides down as a child leaves. Moving
    // positions 2 to 4 to another parent takes GetChild(2) three times and keeps their order.
    for (int32_t moved = firstIndex; moved <= lastIndex; ++moved)
        GetChild(firstIndex)->SetParent(parent);
}

// The position of first is taken before anything moves, because the wrapper goes there. Wrapping B
// to C in A B C D with a new wrapper W gives A W D, with B and C at the end of W's children.
void CGObjectTree::WrapChildren(CGObjectTree* first, CGObjectTree* last, CGObjectTree* wrapper)
{
    const int32_t firstIndex = IndexOfChild(first);
    // The wrapper must not be this object or above it, nor inside the range.
    if (wrapper == nullptr || firstIndex == 0)
        ThrowACError(ACErr::kBadLength);
    // Checked up front, as SetParentAt would refuse a wrapper above this object only after the
    // children had moved.
    wrapper->CheckNewParent(this);
    MoveChildren(first, last, wrapper);
    wrapper->SetParentAt(this, firstIndex);
}

void CGObjectTree::SortChildren(tGOType field, CompareFunction compare)
{
    if (!fChildren)
        return;
    // Children that compare equal keep their order. The compare function must order consistently,
    // as std::stable_sort requires.
    std::stable_sort(fChildren->begin(), fChildren->end(),
                     [&](CGObjectTree* a, CGObjectTree* b) { return compare(a, b, field) < 0; });
}

// Recurses up to the root, so the root's code comes first; a plain object under another gives
// "tree/tree".
CStr255_AC CGObjectTree::GetPath() const
{
    const CStr255_AC own = GOTypeToString(GetClass());
    if (fParent == nullptr)
        return own;
    return CStr255_AC::Concat(CStr255_AC::ConcatChar(fParent->GetPath(), '/'), own);
}

// Tests the direct children only, unlike FindDescendant, and answers a 1-based position or 0.
int32_t CGObjectTree::FindChildIndex(CGObjectTester& tester) const
{
    return FindChildIndexInRange(tester, 1, CountChildren());
}

int32_t CGObjectTree::FindChildIndexInRange(CGObjectTester& tester, int32_t first, int32_t last) const
{
    for (int32_t index = std::max(first, 1); index <= std::min(last, CountChildren()); ++index)
        if (tester.Test(GetChild(index)))
            return index;
    return 0;
}

// Has the signature of CompareFunction, so it can be handed to SortChildren as it is.
int CGObjectTree::CompareFieldTexts(CGObjectTree* a, CGObjectTree* b, tGOType field)
{
    const CGObjectTree* constA = a;
    const CGObjectTree* constB = b;
    const int order = CStr255_AC::Compare(constA->GetValAsString(field), constB->GetValAsString(field));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool CGObjectTesterFieldGOType::Test(const CGObject* object)
{
    const auto* fields = CachedDynamicCast<const CGObjectFields>(object);
    return fields != nullptr && fields->GetGOType(fField) == fExpected;
}

bool CGObjectTesterFieldString::Test(const CGObject* object)
{
    const auto* fields = CachedDynamicCast<const CGObjectFields>(object);
    return fields != nullptr && CStr255_AC::Compare(fields->GetValAsString(fField), fExpected) == 0;
}
