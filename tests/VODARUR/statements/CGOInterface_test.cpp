/*
 * Drives the object interface through its handle-based calls, as an application would, and checks
 * a call by its answer and by what CGOGetLastError reports afterwards. The fixture installs a fake
 * host whose three callbacks are replaceable functions, so a test decides what the host answers,
 * takes or throws. Objects outlive the call that made them, so the fixture takes the host out and
 * deletes them after a test. The last tests parse a C++ object directly, to watch how the host and
 * the object's own DoParse share one input.
 */
#include "CGOInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "CCharsReaders.h"
#include "CGObjectPublic.h"
#include "HBCISecByteBlockStream.h"
#include "ParamNames.h"

namespace CGOInterface_test {

namespace {

// The first byte holds the length and the characters follow without needing a terminator: {3, 'a',
// 'b', 'c'} gives "abc".
std::string Text(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The application's side of callbacks 31 to 33, as a test sets it up.
class FakeHost : public CGOHostCallback {
public:
    // While one of these is empty, its override returns 0 and leaves the reference arguments as
    // the caller set them.
    std::function<int32_t(tGOHandle, const CStr255_AC&, int32_t&)> onCallback;
    std::function<int32_t(tGOHandle)> onNotify;
    std::function<int32_t(tGOHandle, tGOType, CStr255_AC&)> onMapped;

    int32_t GOObjectCallback(tGOHandle handle, const CStr255_AC& text, int32_t& consumed) override
    {
        return onCallback ? onCallback(handle, text, consumed) : 0;
    }
    int32_t GOObjectNotify(tGOHandle handle) override { return onNotify ? onNotify(handle) : 0; }
    int32_t GOGetMappedValue(tGOHandle handle, tGOType field, CStr255_AC& text) override
    {
        return onMapped ? onMapped(handle, field, text) : 0;
    }
};

class HostInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGOInitialize();
        SetGOHostCallback(&fHost);
    }
    void TearDown() override
    {
        // The host goes before the objects do: the lambdas of a test capture its locals by
        // reference, and those are already gone here, so no deletion may reach them through a
        // callback.
        SetGOHostCallback(nullptr);
        CGODeleteAll();
    }

    static tGOHandle NewPublic(tGOHandle parent = 0) { return CGONew(GOType("publ"), GOType("publ"), parent); }

    FakeHost fHost;
};

TEST_F(HostInterfaceTest, HandlesCountUpAndAreNeverReused)
{
    const tGOHandle first = NewPublic();
    const tGOHandle second = NewPublic();
    EXPECT_EQ(second, first + 1);
    CGODelete(second);
    // The next handle follows the deleted one instead of filling its place, so a stale handle
    // cannot come to name a new object.
    EXPECT_EQ(NewPublic(), second + 1);
    // Asked for "refc", a live object answers with its own handle and a dead handle gives 0. Later
    // tests use this to see what still exists.
    EXPECT_EQ(CGOGetObject(first, GOType("refc")), first);
    EXPECT_EQ(CGOGetObject(first, GOType("pare")), 0u);
    // A parent handle that names no object makes a root.
    const tGOHandle root = NewPublic(second);
    EXPECT_NE(root, 0u);
    EXPECT_EQ(CGOGetObject(root, GOType("pare")), 0u);
    EXPECT_EQ(CGOGetLastError(), 0);
}

// Each call, the answer it gives and the last error it leaves.
struct CallCase {
    const char* name;
    // Receives an object that has exactly one child.
    std::function<int64_t(tGOHandle live)> call;
    int64_t answer;
    int32_t lastError;
};

class HostCallCases : public HostInterfaceTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(HostCallCases, AnswerAndLastError)
{
    // With one child at position 1, the child indexes 0 and 2 in the table are the nearest ones
    // out of range on either side.
    const tGOHandle live = NewPublic();
    NewPublic(live);
    EXPECT_EQ(GetParam().call(live), GetParam().answer);
    // Read once after the whole case, so where a case makes several calls this is the error left
    // after the last of them.
    EXPECT_EQ(CGOGetLastError(), GetParam().lastError);
}

// Longer than the 255 characters that a single length byte can express.
const std::string kLong300(300, 'x');

const CallCase kCallCases[] = {
    {"dead_handle_is_ignored", [](tGOHandle) { return CGOGetLong(999999, GOType("coun")); }, 0, 0},
    {"zero_handle_is_ignored", [](tGOHandle) { return CGOCountChildren(0); }, 0, 0},
    {"count", [](tGOHandle live) { return CGOCountChildren(live); }, 1, 0},
    {"child_index_zero", [](tGOHandle live) { return static_cast<int64_t>(CGOGetChild(live, 0)); }, 0, -32001},
    {"child_index_beyond", [](tGOHandle live) { return static_cast<int64_t>(CGOGetChild(live, 2)); }, 0, -32001},
    {"not_public_made_and_dropped",
     [](tGOHandle) { return static_cast<int64_t>(CGONew(GOType("long"), GOType("intg"), 0)); }, 0, 0},
    {"unknown_factory", [](tGOHandle) { return static_cast<int64_t>(CGONew(GOType("publ"), GOType("nope"), 0)); }, 0,
     100},
    {"absent_field_reads_empty",
     [](tGOHandle live) {
         // Filled beforehand, so that a length of 0 proves the call wrote an empty text and did
         // not just leave the buffer alone.
         unsigned char text[256] = {3, 'a', 'b', 'c'};
         CGOGetString(live, GOType("none"), text);
         return static_cast<int64_t>(text[0]);
     },
     0, 0},
    {"long_text_through_short_string",
     [](tGOHandle live) {
         CGOSetText(live, GOType("text"), kLong300.c_str());
         unsigned char text[256];
         // The field holds all 300 characters, but they do not fit this form. The answer is an
         // empty text with error 100, not the first 255 characters.
         CGOGetString(live, GOType("text"), text);
         return static_cast<int64_t>(text[0]);
     },
     0, 100},
    {"long_text_into_a_number",
     [](tGOHandle live) {
         // Storing 1 first shows that the refused text leaves the old number in place.
         CGOSetLong(live, GOType("numb"), 1);
         CGOSetText(live, GOType("numb"), kLong300.c_str());
         return static_cast<int64_t>(CGOGetLong(live, GOType("numb")));
     },
     1, 0},
    {"cycle_refused",
     [](tGOHandle live) {
         // This would hang the object below its own child and close a loop in the tree.
         CGOSetParent(live, CGOGetChild(live, 1), 1);
         return int64_t{0};
     },
     0, -32001},
    {"position_beyond_children",
     [](tGOHandle live) {
         // The parent has one child, so position 3 would leave a gap at 2.
         CGOSetParent(CGONew(GOType("publ"), GOType("publ"), 0), live, 3);
         return int64_t{0};
     },
     0, -32001},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, HostCallCases, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostInterfaceTest, LongTextsAreKeptWholeForGetText)
{
    const tGOHandle live = NewPublic();
    CGOSetText(live, GOType("text"), kLong300.c_str());
    const char* text = nullptr;
    int32_t length = 0;
    CGOGetText(live, GOType("text"), &text, &length);
    // Has to stop the test on a mismatch, because the next line reads 300 characters from the
    // pointer.
    ASSERT_EQ(length, 300);
    EXPECT_EQ(std::string(text, 300), kLong300);
    // Both variables still hold the earlier result, so the checks show that a dead handle clears
    // them.
    CGOGetText(999999, GOType("text"), &text, &length);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(HostInterfaceTest, AForeignFailureInACallbackBecomesMinus32000)
{
    const tGOHandle live = NewPublic();
    CGOSetShort(live, GOType("numb"), 5);
    // An exception that is not the kernel's own must not leave the interface call. It ends as
    // error -32000 and an empty text.
    fHost.onMapped = [](tGOHandle, tGOType, CStr255_AC&) -> int32_t { throw std::runtime_error("host broke"); };
    // Reading a text through this view is what makes the interface call onMapped.
    const tGOHandle view = CGOGetObject(live, GOType("mapp"));
    unsigned char text[256];
    CGOGetString(view, GOType("numb"), text);
    EXPECT_EQ(CGOGetLastError(), -32000);
    EXPECT_EQ(text[0], 0);
    // A code that the host returns itself is passed on unchanged as the last error.
    fHost.onMapped = [](tGOHandle, tGOType, CStr255_AC&) { return 4711; };
    CGOGetString(view, GOType("numb"), text);
    EXPECT_EQ(CGOGetLastError(), 4711);
}

TEST_F(HostInterfaceTest, TwoMappedViewsOfOneSourceShareItsStoredFieldsAndAskTheHostForTexts)
{
    const tGOHandle source = NewPublic();
    CGOSetLong(source, GOType("numb"), 17);
    const tGOHandle first = CGOGetObject(source, GOType("mapp"));
    const tGOHandle second = CGOGetObject(source, GOType("mapp"));
    // Each request for "mapp" makes a new view with a handle of its own.
    EXPECT_NE(first, second);
    EXPECT_EQ(CGOGetLong(first, GOType("numb")), 17);
    EXPECT_EQ(CGOGetLong(second, GOType("numb")), 17);
    EXPECT_EQ(CGOGetObject(first, GOType("srce")), source);
    // Written through one view and read from the source: the number is stored once, in the source,
    // and not in the views.
    CGOSetLong(second, GOType("numb"), 18);
    EXPECT_EQ(CGOGetLong(source, GOType("numb")), 18);

    tGOHandle askedFor = 0;
    fHost.onMapped = [&](tGOHandle handle, tGOType field, CStr255_AC& text) {
        askedFor = handle;
        // The answer is built from the field asked for, so "name" must come back as "name text".
        text = CStr255_AC(std::string(GOTypeToString(field).View()) + " text");
        return 0;
    };
    unsigned char text[256];
    CGOGetString(first, GOType("name"), text);
    EXPECT_EQ(Text(text), "name text");
    // The host sees the handle of the source, although the text was read through the view.
    EXPECT_EQ(askedFor, source);

    // Without its source the view reads nothing.
    CGODelete(source);
    EXPECT_EQ(CGOGetLong(first, GOType("numb")), 0);
    EXPECT_EQ(CGOGetLastError(), 100);
}

TEST_F(HostInterfaceTest, SearchFindsWithinItsDepthAndSearchNextAlternates)
{
    // The tree is root with the children child (m940) and second (m940), and grandchild (m942)
    // below child.
    const tGOHandle root = NewPublic();
    const tGOHandle child = NewPublic(root);
    const tGOHandle grandchild = NewPublic(child);
    const tGOHandle second = NewPublic(root);
    CGOSetGOType(child, GOType("clas"), GOType("m940"));
    CGOSetGOType(grandchild, GOType("clas"), GOType("m942"));
    CGOSetGOType(second, GOType("clas"), GOType("m940"));

    // "srcl" sets the class to look for and "srdp" the depth; reading "srrs" then runs the search.
    // Depth 0 covers just the direct children, so m942 is not found until the depth is raised to
    // 2.
    CGOSetGOType(root, GOType("srcl"), GOType("m942"));
    CGOSetShort(root, GOType("srdp"), 0);
    EXPECT_EQ(CGOGetObject(root, GOType("srrs")), 0u);
    CGOSetShort(root, GOType("srdp"), 2);
    EXPECT_EQ(CGOGetObject(root, GOType("srrs")), grandchild);

    CGOSetGOType(root, GOType("srcl"), GOType("m940"));
    CGOSetShort(root, GOType("srdp"), 0);
    EXPECT_EQ(CGOGetObject(root, GOType("srrs")), child);
    // "srrp" goes on from the last hit. With two matches it moves from child to second, then back
    // to child, and never runs out.
    EXPECT_EQ(CGOGetObject(root, GOType("srrp")), second);
    EXPECT_EQ(CGOGetObject(root, GOType("srrp")), child);
    EXPECT_EQ(CGOGetObject(root, GOType("srrp")), second);

    // "exis" names a field and "exrs" tells whether the object knows it: 1 for "refc", 0 for
    // "zzzz".
    CGOSetGOType(root, GOType("exis"), GOType("refc"));
    EXPECT_EQ(CGOGetBool(root, GOType("exrs")), 1);
    CGOSetGOType(root, GOType("exis"), GOType("zzzz"));
    EXPECT_EQ(CGOGetBool(root, GOType("exrs")), 0);
}

TEST_F(HostInterfaceTest, AnOwningFieldDeletesItsObject)
{
    const tGOHandle owner = NewPublic();
    const tGOHandle owned = NewPublic();
    CGOSetAutoPointer(owner, GOType("ownd"), owned);
    // Reading the owning field does not hand over the object; deleting the owner still takes it
    // along.
    EXPECT_EQ(CGOGetObject(owner, GOType("ownd")), owned);
    CGODelete(owner);
    EXPECT_EQ(CGOGetObject(owned, GOType("refc")), 0u);
}

// An object that hands its text to the application.
class HostParsed : public CGObjectPublic {
public:
    using CGObjectPublic::CGObjectPublic;
    // Makes Parse offer the text to the host first. DoParse runs when the host has taken nothing.
    bool UsesCallback() const override { return true; }
    void DoParse(CRandomAccessStream_AC& input) override
    {
        // Takes between zero and three characters, so it also succeeds on the single "F" left at
        // the end of the test below.
        CCharsReaderLength upTo3(0, 3);
        SetString(GOType("valu"), upTo3.Read(input));
    }
};

TEST_F(HostInterfaceTest, TheApplicationTakesTextOrLeavesItToTheObject)
{
    HostParsed object;
    const std::string data = "ABCDEF";
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    int notified = 0;
    fHost.onNotify = [&](tGOHandle handle) {
        EXPECT_EQ(handle, object.GetHandle());
        EXPECT_TRUE(object.IsInUse());
        ++notified;
        return 0;
    };
    fHost.onCallback = [&](tGOHandle, const CStr255_AC& text, int32_t& consumed) {
        EXPECT_EQ(text.View(), "ABCDEF");
        // Taking two characters moves the input from 0 to 2 and skips DoParse, which is why "valu"
        // stays empty.
        consumed = 2;
        return 0;
    };
    object.Parse(input);
    EXPECT_EQ(input.GetPosition(), 2);
    EXPECT_EQ(object.GetValAsString(GOType("valu")).View(), "");

    // Taking none leaves the text to DoParse, which reads "CDE" from position 2 and stops at 5.
    fHost.onCallback = [](tGOHandle, const CStr255_AC&, int32_t&) { return 0; };
    object.Parse(input);
    EXPECT_EQ(input.GetPosition(), 5);
    EXPECT_EQ(object.GetValAsString(GOType("valu")).View(), "CDE");
    // One notification for each of the two parses, whether the host or the object took the text.
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(object.IsInUse());

    // More than it was given, or a failure of its own: the input stays.
    fHost.onCallback = [](tGOHandle, const CStr255_AC&, int32_t& consumed) {
        // Just one character is left at position 5, so a claim of 50 is refused with an exception.
        consumed = 50;
        return 0;
    };
    EXPECT_THROW(object.Parse(input), CException_AC);
    EXPECT_EQ(input.GetPosition(), 5);
    fHost.onCallback = [](tGOHandle, const CStr255_AC&, int32_t&) { return 128; };
    EXPECT_THROW(object.Parse(input), CException_AC);
    EXPECT_EQ(input.GetPosition(), 5);
    // The mark that the object is in use is cleared also when the parse ends in an exception.
    EXPECT_FALSE(object.IsInUse());

    // A value stored in "usca" decides instead of the class.
    object.SetBool(GOType("usca"), false);
    // The callback still installed returns 128, which would make the parse throw. Reading "F"
    // therefore shows that the host was not asked.
    object.Parse(input);
    EXPECT_EQ(object.GetValAsString(GOType("valu")).View(), "F");
}

TEST_F(HostInterfaceTest, DeletingDuringTheCallbackLeavesTheObjectBeingParsedAndItsTree)
{
    const tGOHandle root = NewPublic();
    auto* object = new HostParsed(CGObjectPublic::FindObject(root));
    const tGOHandle parsed = object->GetHandle();
    const tGOHandle sibling = NewPublic(root);
    const tGOHandle other = NewPublic();
    fHost.onCallback = [&](tGOHandle handle, const CStr255_AC&, int32_t&) {
        EXPECT_EQ(CGOGetBool(handle, GOType("clai")), 1);
        // Three ways to pull the object away during its own parse: by its handle, through its root
        // and with everything else. None of them reports an error.
        CGODelete(handle);
        CGODelete(root);
        CGODeleteAll();
        EXPECT_EQ(CGOGetLastError(), 0);
        return 0;
    };
    const std::string data = "XYZ";
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    object->Parse(input);
    // DoParse runs after the callback has returned, so the object must still exist to store the
    // text.
    EXPECT_EQ(object->GetValAsString(GOType("valu")).View(), "XYZ");
    EXPECT_EQ(CGOGetObject(parsed, GOType("refc")), parsed);
    // The root is spared because deleting it would take the parsed object with it. The sibling and
    // the unrelated root are not needed and go.
    EXPECT_EQ(CGOGetObject(root, GOType("refc")), root);
    EXPECT_EQ(CGOGetObject(sibling, GOType("refc")), 0u);
    EXPECT_EQ(CGOGetObject(other, GOType("refc")), 0u);
    // Once the parse is over, everything goes.
    CGODeleteAll();
    EXPECT_EQ(CGOGetObject(root, GOType("refc")), 0u);
}

} // namespace

}  // namespace CGOInterface_test
