// Plain and scrambled text fields of record images, and an outside decoder
// of the scrambled form reading records the store wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UFieldEncodings.h"
#include "UKeyedStore.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

// Checks the bytes that text fields take in a record, in a plain and in a scrambled form, and that
// both read back. Texts enter as a ShortString, a length byte followed by the characters, or as a
// string view. The scrambled form XORs that layout with a key table and fills leftover room from a
// padding pool. The field functions take no database argument, yet use the key table, pool and
// padding index set on fDatabase, so SetKeys has to run before them. The last test checks the
// stored form independently, through a Python script that reads the closed database file.
ShortString ShortText(const std::string& s)
{
    ShortString text{};
    text[0] = uint8_t(s.size());
    std::memcpy(text.data() + 1, s.data(), s.size());
    return text;
}

std::string Chars(const ShortString& text)
{
    return std::string(reinterpret_cast<const char*>(text.data() + 1), text[0]);
}

// Since 37 is odd, the 256 values are all different, so using the wrong key position changes the
// result. The table starts 11, 48, 85.
std::array<uint8_t, 256> KeyTable()
{
    std::array<uint8_t, 256> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 37 + 11);
    return key;
}

// Each byte has its top bit set, so padding cannot be mistaken for the ASCII texts. The pool is
// 256 bytes longer than the 2048 at which the index wraps: a run of 256 bytes from index 2047 ends
// at 2302, still inside.
std::array<uint8_t, 2304> Pool()
{
    std::array<uint8_t, 2304> pool{};
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = uint8_t(0x80 | (i * 7 % 128));
    return pool;
}

class FieldEncodings : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDatabase.reset(new TCTreeDatabase());
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
    }
    // Setting the pool also puts the padding index back to 0, which lets a test predict where the
    // padding begins. An all-zero key leaves the characters unchanged, since XOR with zero does
    // nothing.
    void SetKeys(bool zeroKey = false)
    {
        fDatabase->SetFieldKeyTable(zeroKey ? std::array<uint8_t, 256>{} : KeyTable());
        fDatabase->SetPaddingPool(Pool());
    }
    // Members are destroyed in reverse order, so the database goes before the folder that holds
    // its files.
    testfiles::TempFolder fFolder;
    storetest::Database fDatabase;
};

// A plain field stores no length. Short texts are filled up with zeros, long ones are cut, and
// reading ends at a zero or at the width. "abcd" in width 4 therefore has no terminator, and width
// 0 touches no byte.
TEST_F(FieldEncodings, PlainFields)
{
    struct Case {
        std::string text;
        int16_t width;
        std::vector<uint8_t> field;   // the width's bytes as written
        std::string readBack;
    };
    const Case cases[] = {
        {"Girokonto", 8, {'G', 'i', 'r', 'o', 'k', 'o', 'n', 't'}, "Girokont"},
        {"Bar", 6, {'B', 'a', 'r', 0, 0, 0}, "Bar"},
        {"", 3, {0, 0, 0}, ""},
        {"abcd", 4, {'a', 'b', 'c', 'd'}, "abcd"},
        {"ab", 0, {}, ""},
    };
    for (const Case& c : cases) {
        // The additional byte holds a marker that must survive, which shows a write beyond the
        // width.
        std::vector<uint8_t> field(size_t(c.width) + 1, 0xEE);
        StrToField(ShortText(c.text), field.data(), c.width);
        EXPECT_EQ(std::vector<uint8_t>(field.begin(), field.end() - 1), c.field) << c.text;
        EXPECT_EQ(field.back(), 0xEE) << c.text << ": nothing past the width";
        ShortString text{};
        FieldToStr(field.data(), text, c.width);
        EXPECT_EQ(Chars(text), c.readBack) << c.text;
    }
}

// A scrambled field takes width + 1 bytes: the length byte and up to width characters. The buffers
// get one further byte as a guard.
TEST_F(FieldEncodings, ScrambledFields)
{
    const auto key = KeyTable();
    const auto pool = Pool();
    struct Case {
        const char* what;
        std::string text;
        int16_t width;
        bool zeroKey;
        std::string readBack;
    };
    const Case cases[] = {
        {"empty", "", 31, false, ""},
        {"longer than the field", std::string(40, 'x'), 31, false, std::string(31, 'x')},
        {"exactly the width", "Sparbuch", 8, false, "Sparbuch"},
        {"shorter", "Miete", 20, false, "Miete"},
        {"no key set", "Miete", 8, true, "Miete"},
    };
    for (const Case& c : cases) {
        SetKeys(c.zeroKey);
        const std::array<uint8_t, 256> k = c.zeroKey ? std::array<uint8_t, 256>{} : key;
        std::vector<uint8_t> field(size_t(c.width) + 2, 0xEE);
        StrToScrambledField(ShortText(c.text), field.data(), c.width);
        const size_t n = std::min<size_t>(c.text.size(), size_t(c.width));
        // For a ShortString the stored length is the original one: 40 characters in width 31 give
        // 40 XOR 11 = 35 although 31 characters are kept. The reader has to limit the length to
        // the width, or it would run past the field.
        EXPECT_EQ(field[0], uint8_t(c.text.size() ^ k[0])) << c.what << ": the length given, not the length kept";
        // The key position equals the position in the field, so character i - 1 uses k[i] and k[0]
        // is left to the length. The "M" of "Miete" becomes 0x4D XOR 0x30 = 0x7D.
        for (size_t i = 1; i <= n; ++i)
            EXPECT_EQ(field[i], uint8_t(uint8_t(c.text[i - 1]) ^ k[i])) << c.what << " at " << i;
        // Padding stops one byte before the end of the field. For "Miete" in width 20, bytes 6 to
        // 19 come from pool[0] to pool[13] and byte 20 keeps its marker.
        for (size_t i = n + 1; i < size_t(c.width); ++i)
            EXPECT_EQ(field[i], pool[i - n - 1]) << c.what << ": padding at " << i;
        if (n < size_t(c.width))
            EXPECT_EQ(field[size_t(c.width)], 0xEE) << c.what << ": the last byte is left as it was";
        EXPECT_EQ(field[size_t(c.width) + 1], 0xEE) << c.what << ": nothing past the field";
        // The index advances by the bytes used, 20 - 5 - 1 = 14 for "Miete". A text that fills the
        // field uses none. This is checked before the second write below, which moves the index
        // again.
        EXPECT_EQ(fDatabase->PaddingIndex(), int16_t(n < size_t(c.width) ? c.width - n - 1 : 0)) << c.what;
        ShortString text{};
        ScrambledFieldToStr(field.data(), text, c.width);
        EXPECT_EQ(Chars(text), c.readBack) << c.what;
        // A text handed over as it is keeps only the length that fits.
        std::vector<uint8_t> viaText(field.size(), 0xEE);
        // The string view form stores the shortened length instead: 31 XOR 11 = 20 for the
        // 40-character text.
        StrToScrambledField(std::string_view(c.text), viaText.data(), c.width);
        EXPECT_EQ(viaText[0], uint8_t(n ^ k[0])) << c.what << ": the length kept";
        // Only the characters are compared, because the second write takes its padding from
        // further along the pool.
        EXPECT_TRUE(std::equal(field.begin() + 1, field.begin() + ptrdiff_t(n) + 1, viaText.begin() + 1)) << c.what;
        EXPECT_EQ(viaText[size_t(c.width) + 1], 0xEE) << c.what << ": nothing past the field";
        ScrambledFieldToStr(viaText.data(), text, c.width);
        EXPECT_EQ(Chars(text), c.readBack) << c.what;
    }
    SetKeys(true);
    std::vector<uint8_t> plain(9, 0);
    StrToScrambledField(ShortText("Miete"), plain.data(), 8);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), std::string("\x05Miete"));
}

TEST_F(FieldEncodings, ThePaddingMovesOnAndWrapsBelowThePoolsEnd)
{
    SetKeys();
    std::array<uint8_t, 32> first{}, second{};
    StrToScrambledField(ShortText("Lohn"), first.data(), 31);
    StrToScrambledField(ShortText("Lohn"), second.data(), 31);
    // "Lohn" fills bytes 0 to 4 and gets 26 padding bytes, 5 to 30. The second write starts at
    // pool[26], so equal texts differ in their padding but not in their content. Byte 31 is
    // outside the comparison because neither write sets it.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 5, second.begin()));
    EXPECT_FALSE(std::equal(first.begin() + 5, first.begin() + 31, second.begin() + 5));
    ShortString a{}, b{};
    ScrambledFieldToStr(first.data(), a, 31);
    ScrambledFieldToStr(second.data(), b, 31);
    EXPECT_EQ(Chars(a), "Lohn");
    EXPECT_EQ(Chars(b), "Lohn");

    // 2040 + 200 passes 2048: the index wraps, the read stays in the pool.
    const auto pool = Pool();
    // Setting the pool again restarts the index at 0, so ten fills of 204 bytes end at exactly
    // 2040.
    fDatabase->SetPaddingPool(pool);
    std::vector<uint8_t> skip(204);
    for (int i = 0; i < 10; ++i)
        FillScrambledPadding(skip.data(), 204);
    EXPECT_EQ(fDatabase->PaddingIndex(), 2040);
    std::vector<uint8_t> bytes(200);
    FillScrambledPadding(bytes.data(), 200);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), pool.begin() + 2040));
    EXPECT_EQ(fDatabase->PaddingIndex(), (2040 + 200) % 2048);
    // A length of zero or less must leave the index alone; otherwise a full field would move it
    // backwards.
    FillScrambledPadding(bytes.data(), 0);
    FillScrambledPadding(bytes.data(), -3);
    EXPECT_EQ(fDatabase->PaddingIndex(), (2040 + 200) % 2048);
}

// Reads the records of the per-user data file with Python's sqlite3 module
// and decodes the scrambled field at offset 14 (width 19) from the key table
// alone: length byte XOR key[0], then character i XOR key[i].
const char* const kDecoder = R"PY(
import sqlite3, sys
key = bytes.fromhex(sys.argv[2])
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:UserData" ORDER BY pos'):
    field = image[14:34]
    n = min(field[0] ^ key[0], 19)
    print(bytes(field[i] ^ key[i] for i in range(1, n + 1)).decode('latin-1'))
)PY";

TEST_F(FieldEncodings, AnOutsideDecoderReadsWhatTheStoreHolds)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    // The schema file and the registered instance have to be in place before Open, and both are
    // kept until the database is closed.
    auto schema = std::make_unique<storetest::SchemaResourceFile>(fFolder);
    ASSERT_TRUE(schema->Ready()) << schema->Error();
    TKeyedStore::RegisterInstance("Zentavo");
    const std::string path = fFolder.File("Konten.zdb");
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    fDatabase->Open(10, spec, 3, true, false, false);
    SetKeys();
    const std::vector<std::string> texts = {"Haushalt", "", std::string(25, 'z'), "Lohn"};
    for (size_t i = 0; i < texts.size(); ++i) {
        // The record is 34 bytes: three integers at 2, 6 and 10, then the field at 14 with its
        // length byte and 19 characters. The integers go in with memcpy because these offsets are
        // not multiples of four.
        std::array<uint8_t, 34> record{};
        const int32_t user = 1, type = 0x4B415445, id = int32_t(i);
        std::memcpy(record.data() + 2, &user, 4);
        std::memcpy(record.data() + 6, &type, 4);
        std::memcpy(record.data() + 10, &id, 4);
        StrToScrambledField(ShortText(texts[i]), record.data() + 14, 19);
        int32_t position = 0;
        fDatabase->AddRecord(9, position, record.data());
    }
    // The database is closed first, so the Python process reads a file that no longer has a
    // writer.
    fDatabase->CloseDatabase();
    schema.reset();
    TKeyedStore::UnregisterInstance("Zentavo");

    std::string hex;
    for (uint8_t b : KeyTable()) {
        char two[3];
        // Two digits per byte, with a leading zero where needed, are what bytes.fromhex expects;
        // 11 becomes "0b".
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    const std::string script = fFolder.File("decode.py");
    testfiles::WriteFile(script, testfiles::Bytes(kDecoder, kDecoder + std::strlen(kDecoder)));
    // Lines come in the order the records were added. The empty text gives an empty line, and the
    // 25 letters are cut to 19 because the script limits the stored length itself.
    EXPECT_EQ(OutputOf("/usr/bin/python3 '" + script + "' '" + path + "' " + hex + " 2>&1"),
              "Haushalt\n\n" + std::string(19, 'z') + "\nLohn\n");
}

} // namespace
