/*
 * Exercises the object tree and the field store beneath it, from single stored values to whole
 * trees that are moved, searched, sorted and deleted. The fixture starts the object interface
 * before each test. A child names its parent in the constructor and then belongs to it, so the
 * tests create children with a bare new and delete at most the root. TagObject is a derived class
 * whose fields are computed by registered getter functions. Tables drive the checks of sizes,
 * moves and search depths, and refused operations are recognised by the error number that ErrorOf
 * returns.
 */
#include "CGObjectTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CGObjectPublic.h"
#include "KernelErrorCode.h"
#include "ParamNames.h"

namespace CGObjectTree_test {

namespace {

using kernel_test::ErrorOf;

std::string CodeText(tGOType code)
{
    // The returned string owns its characters, so it does not depend on the lifetime of whatever
    // GOTypeToString handed back.
    return std::string(GOTypeToString(code).View());
}

class TreeTest : public ::testing::Test {
protected:
    // Runs before each test of this fixture and of those derived from it, so CGOInitialize must
    // bear being called repeatedly in one process.
    void SetUp() override { CGOInitialize(); }
};

// Capacity of the string value that SetString leaves, one text after the
// other: smallest class first, then grown, never shrunk.
struct SizeCase {
    const char* name;
    // Stored in this order into the same field, so each later text meets the value object that the
    // earlier ones left.
    std::vector<int> lengths;
    int capacity;
};

class StringSizeCases : public TreeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StringSizeCases, ChoosesTheSmallestClassAndNeverShrinks)
{
    CGObjectFields fields;
    for (const int length : GetParam().lengths)
        fields.SetString(GOType("text"), CStr255_AC(std::string(static_cast<std::size_t>(length), 'x')));
    // The concrete string class depends on the capacity, so the test asks for the common base and
    // gets null if the stored value does not derive from it.
    auto* value = dynamic_cast<CGObjectStringBase*>(fields.GetStoredField(GOType("text")));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetMaxLength(), GetParam().capacity);
    // Length and capacity are separate: after 5, 20 and 3 characters the length is 3 while the
    // capacity stays at 23.
    EXPECT_EQ(fields.GetStringLength(GOType("text")), GetParam().lengths.back());
}

// The limits are inclusive: 31 characters still fit a capacity of 31, 32 characters take 63, and
// 64 go straight to 255.
const SizeCase kSizeCases[] = {
    {"five_then_twenty_then_three", {5, 20, 3}, 23},
    {"zero", {0}, 3},
    {"thirtyone", {31}, 31},
    {"thirtytwo", {32}, 63},
    {"sixtyfour", {64}, 255},
    {"twohundredfiftyfive", {255}, 255},
};

INSTANTIATE_TEST_SUITE_P(Lengths, StringSizeCases, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeTest, ALongTextBecomesAnUnboundedValueAndAStoredNumberKeepsItsClass)
{
    CGObjectFields fields;
    const std::string long300(300, 'y');
    fields.SetText(GOType("text"), long300.data(), 300);
    EXPECT_EQ(fields.GetStringLength(GOType("text")), 300);
    EXPECT_EQ(fields.GetValAsStdString(GOType("text")), long300);
    // The 300 characters can be read whole as a std::string, but the short-string getter fails
    // instead of returning a cut text.
    EXPECT_EQ(ErrorOf([&] { fields.GetValAsString(GOType("text")); }), 100);

    fields.SetLong(GOType("numb"), 7);
    // The field already holds a long, so the text is converted to the number 42 and no string
    // value takes its place.
    fields.SetString(GOType("numb"), CStr255_AC("42"));
    EXPECT_EQ(CodeText(fields.GetFieldType(GOType("numb"))), "long");
    EXPECT_EQ(fields.GetLong(GOType("numb")), 42);
    EXPECT_EQ(ErrorOf([&] { fields.SetText(GOType("numb"), long300.data(), 300); }), 101);

    fields.SetLong(GOType("flag"), 5);
    // The bool overwrites the 5, and read back as a number, true is 1.
    fields.SetBool(GOType("flag"), true);
    EXPECT_EQ(fields.GetLong(GOType("flag")), 1);
}

TEST_F(TreeTest, ComputedFieldsAreReadForTheObjectAskedAndAStoredValueHidesThem)
{
    CGObjectTree root;
    auto* first = new CGObjectTree(&root);
    auto* second = new CGObjectTree(&root);
    new CGObjectTree(&root);
    EXPECT_EQ(root.GetLong(GOType("coun")), 3);
    // The root has no parent and reports index 0, while children count from 1.
    EXPECT_EQ(root.GetLong(GOType("indx")), 0);
    // Two objects read through the one shared field function in turn.
    EXPECT_EQ(first->GetLong(GOType("indx")), 1);
    EXPECT_EQ(second->GetLong(GOType("indx")), 2);
    EXPECT_EQ(CodeText(root.GetGOType(GOType("clas"))), "tree");
    EXPECT_EQ(CodeText(root.GetFieldType(GOType("clas"))), "goty");
    // "____" is the type reported for a name that is neither stored nor computed.
    EXPECT_EQ(CodeText(root.GetFieldType(GOType("none"))), "____");

    root.SetGOType(GOType("clas"), GOType("m940"));
    EXPECT_EQ(CodeText(root.GetGOType(GOType("clas"))), "m940");
    CGObjectTesterFieldGOType byClass(GOType("clas"), GOType("m940"));
    // Depth 0 tests the start object alone, so the hit is the root itself; it also shows that
    // testers see the stored code and not the computed "tree".
    EXPECT_EQ(root.FindDescendant(byClass, 0), &root);

    // An unbound shared function has no owner: reading it fails with 100.
    CGObjectIntegral* shared = root.PeekField(GOType("coun"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ErrorOf([&] { shared->GetLong(); }), 100);
}

// A data object as the chip-card layer makes them: its tag as a string
// "clas" and three read-only fields of its own class.
class TagObject : public CGObjectTree {
public:
    TagObject(CGObjectTree* parent, const char* tag, uint32_t offset) : CGObjectTree(parent), fOffset(offset)
    {
        // Storing "clas" hides the computed class field, so searches by "clas" see the tag while
        // GetClass still answers "tlvp".
        SetString(GOType("clas"), CStr255_AC(tag));
    }
    tGOType GetClass() const override { return GOType("tlvp"); }
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override
    {
        // Reports its own code before the base chain; the || ends the walk as soon as the callback
        // returns true.
        return ReportClass(GOType("tlvp"), callback, user, out) || CGObjectTree::IterateSuperClassesTill(callback, user, out);
    }
    uint32_t GetValueOffset() const { return fOffset; }
    CStr255_AC GetValueHex() const { return CStr255_AC("05"); }

private:
    uint32_t fOffset;
};

// Nothing refers to this object by name: constructing it is what makes "tlin" readable on objects
// of class "tlvp". The unsigned result of the getter is presented as a "long" value.
CGObjectFieldsConstFunctionIntegral<TagObject, uint32_t, CGObjectIntegral, GOType("long")>
    gTagOffset(GOType("tlvp"), GOType("tlin"), &TagObject::GetValueOffset);
CGObjectFieldsConstFunctionString<TagObject> gTagHex(GOType("tlvp"), GOType("tlVa"), &TagObject::GetValueHex);

TEST_F(TreeTest, DataObjectsAreFoundByTheirTagTextAndReadThroughTheirOwnFields)
{
    TagObject root(nullptr, "20__", 0);
    auto* outer = new TagObject(&root, "70__", 2);
    new TagObject(outer, "83__", 4);
    auto* twoByte = new TagObject(&root, "5F20", 9);

    // The tag was stored as a string but is compared as a four-character code, so a short tag has
    // to be padded to "83__" on both sides.
    CGObjectTesterFieldGOType tag83(GOType("clas"), GOType("83__"));
    // The "83__" object is a grandchild of the root, so depth 1 ends one level too early and depth
    // 2 reaches it.
    EXPECT_EQ(root.FindDescendant(tag83, 1), nullptr);
    CGObjectTree* found = root.FindDescendant(tag83, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetLong(GOType("tlin")), 4);
    EXPECT_EQ(found->GetValAsString(GOType("tlVa")).View(), "05");
    CGObjectTesterFieldGOType tag5F20(GOType("clas"), GOType("5F20"));
    EXPECT_EQ(root.FindDescendant(tag5F20, 1), twoByte);
    // Another tree does not have the data object's fields.
    CGObjectTree plain;
    EXPECT_FALSE(plain.GetConstField(GOType("tlin")));
}

struct ParentCase {
    const char* name;
    // Selects SetParentAt; when false, SetParent is called and the position is ignored.
    bool at;
    int position;
    // The "numb" values of the children from first to last after the move.
    std::vector<int> order;
};

class ParentCases : public TreeTest, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(ParentCases, MovesTheThirdChildOfFour)
{
    CGObjectTree root;
    std::vector<CGObjectTree*> children;
    for (int i = 1; i <= 4; ++i) {
        // Each child carries its original place as "numb", so the order can be read back after the
        // move.
        children.push_back(new CGObjectTree(&root));
        children.back()->SetLong(GOType("numb"), i);
    }
    if (GetParam().at)
        children[2]->SetParentAt(&root, GetParam().position);
    else
        children[2]->SetParent(&root);
    std::vector<int> order;
    for (int i = 1; i <= root.CountChildren(); ++i)
        order.push_back(root.GetChild(i)->GetLong(GOType("numb")));
    EXPECT_EQ(order, GetParam().order);
}

// Positions count from 1 in the finished list. Moving child 3 to position 4 gives 1, 2, 4, 3, and
// position 3 leaves the order as it was.
const ParentCase kParentCases[] = {
    {"same_parent_keeps_position", false, 0, {1, 2, 3, 4}},
    {"at_first", true, 1, {3, 1, 2, 4}},
    {"at_last", true, 4, {1, 2, 4, 3}},
    {"at_own_place", true, 3, {1, 2, 3, 4}},
};

INSTANTIATE_TEST_SUITE_P(Moves, ParentCases, ::testing::ValuesIn(kParentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeTest, BadPositionsAndCyclesAreRefusedAndChangeNothing)
{
    CGObjectTree root;
    auto* child = new CGObjectTree(&root);
    auto* grandchild = new CGObjectTree(child);
    EXPECT_EQ(ErrorOf([&] { child->SetParentAt(&root, 0); }), -32001);
    // The child is the only one under this parent and merely moves within it, so 1 is the sole
    // valid position and 2 is already too high.
    EXPECT_EQ(ErrorOf([&] { child->SetParentAt(&root, 2); }), -32001);
    // The next three calls would each close a loop: a child under its own child, an object under
    // itself, and the root under its grandchild.
    EXPECT_EQ(ErrorOf([&] { child->SetParent(grandchild); }), -32001);
    EXPECT_EQ(ErrorOf([&] { child->SetParentAt(child, 1); }), -32001);
    EXPECT_EQ(ErrorOf([&] { root.SetParent(grandchild); }), -32001);
    EXPECT_EQ(child->GetParent(), &root);
    EXPECT_EQ(root.CountChildren(), 1);
    EXPECT_EQ(root.GetPath().View(), "tree");
    EXPECT_EQ(grandchild->GetPath().View(), "tree/tree/tree");
}

TEST_F(TreeTest, WrappingChildrenTwoToThreeOfFiveLeavesFour)
{
    CGObjectTree root;
    std::vector<CGObjectTree*> children;
    for (int i = 1; i <= 5; ++i)
        children.push_back(new CGObjectTree(&root));
    auto* box = new CGObjectTree;
    // The range is inclusive and the box takes the place of its first member: 5 children minus 2
    // plus the box makes 4. From here the root owns the box.
    root.WrapChildren(children[1], children[2], box);
    EXPECT_EQ(root.CountChildren(), 4);
    EXPECT_EQ(root.GetChild(2), box);
    EXPECT_EQ(box->CountChildren(), 2);
    EXPECT_EQ(box->GetChild(1), children[1]);
    EXPECT_EQ(box->GetChild(2), children[2]);
    EXPECT_EQ(root.GetChild(3), children[3]);
    EXPECT_EQ(children[0]->GetPrevious(), nullptr);
    EXPECT_EQ(children[4]->GetNext(), nullptr);
    EXPECT_EQ(children[3]->GetPrevious(), box);
    // The root itself cannot become the wrapper of its children.
    EXPECT_EQ(ErrorOf([&] { box->WrapChildren(children[1], children[2], &root); }), -32001);
}

struct DepthCase {
    int16_t depth;
    int found; // 0 none, 1 child, 2 grandchild
};

class SearchDepthCases : public TreeTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(SearchDepthCases, FindsWithinTheDepth)
{
    CGObjectTree root;
    auto* child = new CGObjectTree(&root);
    auto* grandchild = new CGObjectTree(child);
    grandchild->SetGOType(GOType("clas"), GOType("m940"));
    CGObjectTesterFieldGOType tester(GOType("clas"), GOType("m940"));
    CGObjectTree* found = root.FindDescendant(tester, GetParam().depth);
    EXPECT_EQ(found, GetParam().found == 2 ? grandchild : nullptr);
}

// The match sits two levels below the root, so 0 and 1 miss it and 2 finds it; -1 also reaches it
// and so does not act as a short depth.
const DepthCase kDepthCases[] = {{0, 0}, {1, 0}, {2, 2}, {-1, 2}};

INSTANTIATE_TEST_SUITE_P(Depths, SearchDepthCases, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return paramnames::Indexed(info.index, "depth"); });

TEST_F(TreeTest, SortsChildrenByFieldTextAndFindsChildIndices)
{
    CGObjectTree root;
    for (const char* name : {"c", "a", "b"})
        (new CGObjectTree(&root))->SetString(GOType("name"), CStr255_AC(name));
    root.SortChildren(GOType("name"), CGObjectTree::CompareFieldTexts);
    std::string order;
    for (int i = 1; i <= 3; ++i)
        order += root.GetChild(i)->GetValAsString(GOType("name")).View();
    EXPECT_EQ(order, "abc");
    CGObjectTesterFieldString isB(GOType("name"), CStr255_AC("b"));
    EXPECT_EQ(root.FindChildIndex(isB), 2);
    // "b" is at index 2 after sorting, outside the range 3 to 3, and 0 means not found.
    EXPECT_EQ(root.FindChildIndexInRange(isB, 3, 3), 0);
    EXPECT_EQ(ErrorOf([&] { root.GetChild(4); }), -32001);
    CGObjectTree empty;
    // Asking an empty object for its first child or existing parent is an error, unlike
    // GetPrevious and GetNext, which answer null at the ends.
    EXPECT_EQ(ErrorOf([&] { empty.GetFirstChild(); }), -32001);
    EXPECT_EQ(ErrorOf([&] { empty.GetExistingParent(); }), 100);
}

int gDestroyed = 0;

class CountedTree : public CGObjectTree {
public:
    using CGObjectTree::CGObjectTree;
    ~CountedTree() override { ++gDestroyed; }
};

TEST_F(TreeTest, DeletingARootDeletesEveryDescendantAndItsValues)
{
    gDestroyed = 0;
    auto* root = new CountedTree;
    auto* child = new CountedTree(root);
    new CountedTree(child);
    new CountedTree(root);
    child->SetString(GOType("text"), CStr255_AC("kept until the end"));
    const std::string long300(300, 'z');
    // "long" is just a field name here; the value stored under it is a text too large for a
    // bounded string.
    child->SetText(GOType("long"), long300.data(), 300);
    delete root;
    // The root, its two children and the one grandchild.
    EXPECT_EQ(gDestroyed, 4);
}

} // namespace

}  // namespace CGObjectTree_test
