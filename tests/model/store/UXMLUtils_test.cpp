/*
 * Tests the lists that map 32-bit keys to strings, objects or handles, the text comparison that
 * ignores case, and the loading of names from TNMs resources. The list tests fill a list in memory
 * and check its order, its lookups and what it frees. The KindNames tests compile JSON sources or
 * build a resource image, open the result as a resource file and load a list from it. A file has
 * to be open before LoadTNMs can find its list, and these tests close their files at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "UXMLUtils.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

using storetest::FailureOf;

template <class List>
struct FreeKeyList {
    // Lists are released through Free and not by a plain delete, since Free is also what releases
    // the payloads they own.
    void operator()(List* list) const { list->Free(); }
};

// List is deduced from the class of the init method passed in, so naming the method is enough to
// choose the list type. The list is initialised before it is handed out, and the pointer returned
// owns it.
template <class List>
std::unique_ptr<List, FreeKeyList<List>> NewKeyList(void (List::*init)()) {
    auto* list = new List();
    (list->*init)();
    return std::unique_ptr<List, FreeKeyList<List>>(list);
}

// Packs four characters into a key, first one highest: BANK gives 0x42414E4B. The casts to uint8_t
// keep a character above 0x7F from spreading its sign into the higher bytes. The array of 5 is
// four characters and the closing zero, so a code of another length does not compile.
constexpr uint32_t Code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint8_t(c[3]);
}

// Counts the frees of the objects a list owns.
class CountedObject : public TMAObject {
public:
    explicit CountedObject(int& frees) : fFrees(frees) {}
    void Free() override {
        ++fFrees;
        TMAObject::Free();
    }

private:
    // The counter lives outside the object, so it can still be read after the list and its objects
    // are gone. It must outlive them.
    int& fFrees;
};

// 2147483648 is 0x80000000, which as a signed number would be negative and sort before 0.
// Positions count from 1. A key that is not in the list gives an empty string.
TEST(KeyPairLists, KeysSortAsUnsignedAndLookupsFindEachOne) {
    auto list = NewKeyList(&TKeyStringPairList::InitKeyStringPairList);
    const std::vector<std::pair<uint32_t, std::string>> added{
        {2147483648u, "high bit"}, {1, "one"}, {0xFFFFFFFFu, "all bits"}, {0, "zero"}, {0x7FFFFFFFu, "largest signed"}};
    for (const auto& [key, text] : added)
        list->AddString(key, text);
    const std::vector<uint32_t> order{0, 1, 0x7FFFFFFFu, 2147483648u, 0xFFFFFFFFu};
    ASSERT_EQ(list->GetSize(), 5);
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(static_cast<TKeyPair*>(list->At(i))->fKey, order[i - 1]) << "position " << i;
    for (const auto& [key, text] : added)
        EXPECT_EQ(list->LookupString(key), text) << key;
    EXPECT_EQ(list->LookupString(2), "");
    EXPECT_EQ(list->LookupString(0x80000001u), "");
}

TEST(KeyPairLists, ObjectAndHandleListsOwnTheirPayloads) {
    int frees = 0;
    {
        auto objects = NewKeyList(&TKeyObjectPairList::InitKeyObjectPairList);
        auto* first = new CountedObject(frees);
        auto* second = new CountedObject(frees);
        objects->AddObject(Code("EKON"), first);
        objects->AddObject(Code("BANK"), second);
        // A null payload may be stored. Its lookup gives null, the same answer as for a key that
        // is not there, and the list frees just the two real objects.
        objects->AddObject(Code("KATE"), nullptr);
        EXPECT_EQ(objects->LookupObject(Code("EKON")), first);
        EXPECT_EQ(objects->LookupObject(Code("BANK")), second);
        EXPECT_EQ(objects->LookupObject(Code("KATE")), nullptr);
        EXPECT_EQ(objects->LookupObject(Code("FKON")), nullptr);
        EXPECT_EQ(frees, 0);
    }
    EXPECT_EQ(frees, 2);

    // The leak checker reports a handle the list forgot to dispose of.
    auto handles = NewKeyList(&TKeyHandlePairList::InitKeyHandlePairList);
    mm::Handle handle = mm::NewHandleFromBytes("abc", 3);
    // The list owns the handle from here on, so the test does not dispose of it.
    handles->AddHandle(Code("IMAP"), handle);
    handles->AddHandle(Code("NONE"), nullptr);
    EXPECT_EQ(handles->LookupHandle(Code("IMAP")), handle);
    EXPECT_EQ(handles->LookupHandle(Code("NONE")), nullptr);
    EXPECT_EQ(handles->LookupHandle(Code("XXXX")), nullptr);
}

// Buchung is entered under KONT first and KNTA second, yet KNTA is found, so the order of the keys
// decides and not that of entry. Text that no entry has gives kBlankTypeCode.
TEST(KeyPairLists, KeyOfStringMatchesExactlyAndTakesTheLowestKey) {
    auto list = NewKeyList(&TKeyStringPairList::InitKeyStringPairList);
    list->AddString(Code("KONT"), "Buchung");
    list->AddString(Code("BANK"), "Bank");
    list->AddString(Code("KNTA"), "Buchung");
    struct Case {
        const char* text;
        uint32_t key;
    } cases[] = {
        {"Bank", Code("BANK")},
        {"Buchung", Code("KNTA")}, // 'KNTA' sorts before 'KONT'
        {"bank", kBlankTypeCode},
        {"BANK", kBlankTypeCode},
        {"Ban", kBlankTypeCode},
        {"", kBlankTypeCode},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->KeyOfString(c.text), c.key) << c.text;
}

// Case folding covers accented letters and ligatures but does not strip accents: a and ä stay
// different. The literals are split after \xA7 because the e that follows would be read as another
// hex digit.
TEST(KeyPairLists, SameTextNoCaseFoldsMacRomanLettersAndComparesLengths) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"Eigenkonto", "EIGENKONTO", true},
        {"\x80" "nderung", "\x8A" "NDERUNG", true},     // Ä / ä
        {"Gr\x9A\xA7" "e", "GR\x85\xA7" "E", true},     // ö / Ö, ß unchanged
        {"\xCE" "uvre", "\xCF" "UVRE", true},           // Œ / œ
        {"Konto", "Konten", false},
        {"Konto", "Konto ", false},
        {"Konto", "Kont", false},
        {"", "", true},
        {"a", "\x8A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameTextNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

class KindNames : public ::testing::Test {
protected:
    testfiles::TempFolder fFolder;
};

TEST_F(KindNames, CompiledNamesArePaddedToEvenEntriesAndLoadBack) {
    const std::string source = storetest::WriteText(fFolder, "names.json", R"({"resources": [
        {"type": "TNMs", "id": 1, "names": [["BANK", "Abc"], ["KONT", "Ab"], ["KATE", ""],
                                            ["EKON", "Äbc"], ["USER", "Benutzer"]]}]})");
    // An empty path from CompileResources means failure, and error then holds the reason.
    std::string error;
    const std::string compiled = storetest::CompileResources(fFolder, {source}, error);
    ASSERT_FALSE(compiled.empty()) << error;
    const int16_t ref = res::OpenResFile(compiled);
    ASSERT_GT(ref, 0);
    // Entries of odd length 4 + 1 + L get one pad byte: "Abc" none, "Ab" one,
    // the empty name one, "Äbc" (one Mac Roman byte) none, "Benutzer" one.
    mm::Handle resource = res::Get1Resource(res::MakeResType("TNMs"), 1);
    ASSERT_NE(resource, nullptr);
    const std::string image(*resource, mm::GetHandleSize(resource));
    // The image starts with a two-byte count, and each entry is code, length byte, name and pad. Ä
    // is two bytes in the JSON source but one in Mac Roman, so the length of Äbc is 3. The total
    // of 46 is passed because the data contains zero bytes, and \x08 is split off because the B of
    // Benutzer is a hex digit.
    EXPECT_EQ(image, std::string("\0\5" "BANK\3Abc" "KONT\2Ab\0" "KATE\0\0" "EKON\3\x80" "bc" "USER\x08" "Benutzer\0",
                                 2 + 8 + 8 + 6 + 8 + 14));

    auto list = NewKeyList(&TKeyStringPairList::InitKeyStringPairList);
    list->LoadTNMs(1);
    EXPECT_EQ(list->GetSize(), 5);
    EXPECT_EQ(list->LookupString(Code("BANK")), "Abc");
    EXPECT_EQ(list->LookupString(Code("KONT")), "Ab");
    EXPECT_EQ(list->LookupString(Code("KATE")), "");
    EXPECT_EQ(list->LookupString(Code("EKON")), "\x80" "bc");
    EXPECT_EQ(list->LookupString(Code("USER")), "Benutzer");

    // An id no resource file has: the application's file, which other
    // suites of this program leave open, carries lists 1 and 2.
    const TMAException missing = FailureOf([&] { list->LoadTNMs(1359); });
    EXPECT_EQ(missing.error, -108);
    // A failed load of a missing resource leaves the entries already in the list as they were.
    EXPECT_EQ(list->GetSize(), 5);
    res::CloseResFile(ref);
}

TEST_F(KindNames, TruncatedResourceFailsAfterTheWholeEntries) {
    // Two entries announced, the second cut inside its name.
    const std::string data("\0\2" "BANK\4Bank\0" "KONT\x09Kon", 2 + 10 + 8);
    res::ResourceEntry entry;
    entry.type = res::MakeResType("TNMs");
    entry.id = 7;
    entry.data.assign(data.begin(), data.end());
    const auto image = res::WriteResourceImage(std::vector<res::ResourceEntry>{entry}, nullptr);
    ASSERT_TRUE(image);
    const int16_t ref = res::OpenResImage(*image);
    ASSERT_GT(ref, 0);
    auto list = NewKeyList(&TKeyStringPairList::InitKeyStringPairList);
    EXPECT_EQ(FailureOf([&] { list->LoadTNMs(7); }).error, -108);
    EXPECT_EQ(list->GetSize(), 1);
    EXPECT_EQ(list->LookupString(Code("BANK")), "Bank");
    res::CloseResFile(ref);
}

TEST_F(KindNames, RescompRefusesMalformedNames) {
    struct Case {
        const char* entry;
        const char* message;
    } cases[] = {
        {R"({"type": "TNMs", "id": 1, "names": [["BAN", "x"]]})", "type code is not four characters"},
        {R"({"type": "TNMs", "id": 1, "names": [["BANK"]]})", "is not [type code, name]"},
        {R"({"type": "TNMs", "id": 1, "names": [["BANK", "€uro ☃"]]})", "has no Mac Roman form"},
    };
    for (const Case& c : cases) {
        const std::string source =
            storetest::WriteText(fFolder, "bad.json", std::string(R"({"resources": [)") + c.entry + "]}");
        std::string error;
        EXPECT_TRUE(storetest::CompileResources(fFolder, {source}, error, "bad.rsrc").empty()) << c.entry;
        // The message is searched for as a part of the error, so other text around it does not
        // matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
