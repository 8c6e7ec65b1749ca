// Objects and the class registry.
#include <cstring>
#include <deque>
#include <set>

#include "UObject.h"

namespace UObject_test {

namespace {

// Test classes of each name shape the registry meets.
class TView : public TMAObject {
    MA_DECLARE_CLASS(TView)
public:
    int32_t fSize = 0;
    TMAObject* fSuperView = nullptr;
    // Four bytes without a terminator, which is why the tests compare it with an explicit length
    // of 4.
    char fIdentifier[4] = {};
};
MA_DEFINE_CLASS(TView, TMAObject)

class TVIEW : public TMAObject {
    MA_DECLARE_CLASS(TVIEW)
};
// TVIEW and TView become the same name once upper-cased, so the registry can hold only one of
// them.
MA_DEFINE_CLASS(TVIEW, TMAObject)

class TWindow : public TView {
    MA_DECLARE_CLASS(TWindow)
};
MA_DEFINE_CLASS(TWindow, TView)

class TScroller : public TView {
    MA_DECLARE_CLASS(TScroller)
};
// TScroller serves as the class that lookups must miss; the one test that registers it does so
// when the table is already full.
MA_DEFINE_CLASS(TScroller, TView)

// A class reference built by hand, for names no C++ class can carry.
TClassRef MakeRef(const char* name) {
    // The name is not copied, so the string must outlive the reference. The create and clone
    // functions are those of TView, whatever the name says.
    return TClassRef{name, 8, &TMAObject::ClassRef(), &MANewInstanceOf<TView>, &MACloneInstanceOf<TView>};
}

class ClassRegistry : public testing::Test {
protected:
    // InitUObject empties the registry and enters the root class again, so TMAObject can be found
    // without a test registering it.
    void SetUp() override { InitUObject(); }
    void TearDown() override {
        // An empty function brings the built-in hash back. It has to come before InitUObject,
        // which files the root class under the hash then in force.
        SetClassNameHashForTesting({});
        InitUObject();
    }
};

struct LookupCase {
    // Used as the test's name suffix, so it may contain only letters and digits.
    const char* name;
    const char* asked;
    const char* found; // nullptr: not found
};

class RegistryLookup : public ClassRegistry, public testing::WithParamInterface<LookupCase> {};

TEST_P(RegistryLookup, FindsByNameInAnyCase) {
    // TScroller is left out, which makes it the unregistered case.
    RegisterClassName(TView::ClassRef());
    RegisterClassName(TVIEW::ClassRef()); // differs only in case: the first stays
    RegisterClassName(TWindow::ClassRef());
    const TClassRef* found = FindClassByName(GetParam().asked);
    if (GetParam().found) {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->name, GetParam().found);
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// The last name holds a UTF-8 Ö, and its literal is split because E is a hex digit and would
// extend the \x96 escape.
INSTANTIATE_TEST_SUITE_P(Names, RegistryLookup,
                         testing::Values(LookupCase{"Lower", "tview", "TView"}, LookupCase{"Exact", "TView", "TView"},
                                         LookupCase{"Capitals", "TVIEW", "TView"},
                                         LookupCase{"Mixed", "tWiNdOw", "TWindow"},
                                         LookupCase{"Root", "TMAObject", "TMAObject"},
                                         LookupCase{"Unregistered", "TScroller", nullptr},
                                         LookupCase{"Empty", "", nullptr},
                                         LookupCase{"NonAscii", "TV\xC3\x96" "EW", nullptr}),
                         [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST_F(ClassRegistry, CreatesZeroFilledUninitialisedInstances) {
    RegisterClassName(TView::ClassRef());
    TMAObject* object = CreateObjectByClassName("tview");
    ASSERT_NE(object, nullptr);
    // The dynamic cast checks the real C++ type: the registry must build a TView, not just some
    // TMAObject, from the lower-case name.
    auto* view = dynamic_cast<TView*>(object);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fSize, 0);
    EXPECT_EQ(view->fSuperView, nullptr);
    EXPECT_EQ(std::string(view->fIdentifier, 4), std::string(4, '\0'));
    std::string name;
    view->GetClassName(name);
    EXPECT_EQ(name, "TView");
    EXPECT_EQ(view->GetClassSize(), static_cast<int32_t>(sizeof(TView)));
    EXPECT_EQ(view->GetObjectSize(), view->GetClassSize());
    object->Free();
    // An unknown name and a null class reference both give null instead of raising, so callers
    // have to check the result.
    EXPECT_EQ(CreateObjectByClassName("TNeverRegistered"), nullptr);
    EXPECT_EQ(NewObjectOfClass(nullptr), nullptr);
    FreeIfPresent(nullptr);
}

TEST_F(ClassRegistry, ShallowCloneCopiesEveryField) {
    auto* view = static_cast<TView*>(NewObjectOfClassRef(&TView::ClassRef()));
    ASSERT_NE(view, nullptr);
    view->fSize = 42;
    // The view points at itself to tell a shallow copy from a deeper one: the copy must still
    // point at the original, not at itself.
    view->fSuperView = view;
    std::memcpy(view->fIdentifier, "abcd", 4);
    auto* copy = dynamic_cast<TView*>(view->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, view);
    EXPECT_EQ(&copy->GetClassRef(), &TView::ClassRef());
    EXPECT_EQ(copy->fSize, 42);
    EXPECT_EQ(copy->fSuperView, view);
    EXPECT_EQ(std::string(copy->fIdentifier, 4), "abcd");
    copy->Free();
    view->Free();
}

// With every name hashing alike, the chain decides by name alone; an entry
// alone under its hash must not answer for a name never registered.
TEST_F(ClassRegistry, SharedHashFindsEachClassAndNothingElse) {
    SetClassNameHashForTesting([](std::string_view) { return std::optional<uint32_t>(77); });
    // SetUp has already filed the root class under its normal hash, so the registry is started
    // again to move it to 77 with the others.
    InitUObject();
    RegisterClassName(TView::ClassRef());
    // Hash 77 is occupied by now, by TMAObject and TView, so a lookup that trusted the hash alone
    // would return the wrong class.
    EXPECT_EQ(FindClassByName("TWindow"), nullptr);
    RegisterClassName(TWindow::ClassRef());
    EXPECT_EQ(FindClassByName("TView"), &TView::ClassRef());
    EXPECT_EQ(FindClassByName("twindow"), &TWindow::ClassRef());
    EXPECT_EQ(FindClassByName("TMAObject"), &TMAObject::ClassRef());
    EXPECT_EQ(FindClassByName("TScroller"), nullptr);
    EXPECT_EQ(CreateObjectByClassName("TScroller"), nullptr);
    // The count is of distinct hashes, not classes: three classes under 77 count as one.
    EXPECT_EQ(RegisteredHashCount(), 1);
}

TEST_F(ClassRegistry, NamesAboveAsciiShareHashZeroButNotTheirClass) {
    // Static because the registry keeps a pointer to the reference, as the comparison with &umlaut
    // shows.
    static const TClassRef umlaut = MakeRef("T\x80nderung"); // Mac Roman Ä
    EXPECT_EQ(HashClassName(umlaut.name), 0u);
    RegisterClassName(umlaut);
    // Only the ASCII letters are folded; the byte 0x80 must match exactly. 0x85 below also hashes
    // to 0 but is another letter, so it finds nothing.
    EXPECT_EQ(FindClassByName("T\x80NDERUNG"), &umlaut);
    EXPECT_EQ(FindClassByName("T\x85nderung"), nullptr);
    EXPECT_EQ(CreateObjectByClassName("T\x85nderung"), nullptr);
}

TEST_F(ClassRegistry, ThousandHashesFillTheTable) {
    // A deque does not move its elements when it grows at the end, so the name pointers and the
    // references held by the registry stay valid. A vector would move them.
    static std::deque<std::string> names;
    static std::deque<TClassRef> refs;
    // Kept beyond the test (the registry points into them), made anew on
    // each run.
    names.clear();
    refs.clear();
    // The root class already takes up one hash, so it counts towards the limit.
    std::set<uint32_t> hashes{HashClassName("TMAObject")};
    for (int i = 0; static_cast<int>(hashes.size()) < kMaxRegisteredHashes; ++i) {
        names.push_back("TGenerated" + std::to_string(i));
        // A name whose hash is taken is skipped, so each registered class adds exactly one hash
        // and the loop ends with the table precisely full.
        if (!hashes.insert(HashClassName(names.back())).second)
            continue;
        refs.push_back(MakeRef(names.back().c_str()));
        RegisterClassName(refs.back());
    }
    EXPECT_EQ(RegisteredHashCount(), kMaxRegisteredHashes);
    for (const TClassRef& ref : refs)
        ASSERT_EQ(FindClassByName(ref.name), &ref) << ref.name;

    // A new hash no longer fits; a shared one still chains.
    RegisterClassName(TScroller::ClassRef());
    EXPECT_EQ(FindClassByName("TScroller"), nullptr);
    const uint32_t shared = HashClassName(refs.front().name);
    // The registry is not started again here, as the full table has to stay. The function answers
    // for TWINDOW alone, receiving the name upper-cased; for other names the empty result falls
    // back to the built-in hash, so the earlier classes are still found.
    SetClassNameHashForTesting([shared](std::string_view upper) -> std::optional<uint32_t> {
        return upper == "TWINDOW" ? std::optional(shared) : std::nullopt;
    });
    RegisterClassName(TWindow::ClassRef());
    EXPECT_EQ(FindClassByName("TWindow"), &TWindow::ClassRef());
    EXPECT_EQ(FindClassByName(refs.front().name), &refs.front());
    EXPECT_EQ(RegisteredHashCount(), kMaxRegisteredHashes);
}

TEST(ClassNameHash, UpperCasesOnlyAsciiLetters) {
    // Digits, the underscore and the byte 0x8A pass through unchanged.
    EXPECT_EQ(UpcaseASCII("tView_1\x8a"), "TVIEW_1\x8a");
    EXPECT_EQ(HashClassName("tview"), HashClassName("TVIEW"));
    EXPECT_NE(HashClassName("TView"), HashClassName("TWindow"));
    // A single byte above ASCII is enough to make the whole name hash to 0.
    EXPECT_EQ(HashClassName("Caf\x8e"), 0u);
}

} // namespace

}  // namespace UObject_test
