// The bank directory in a real database: the 110-byte record as the
// sqlite3 program reads it back, the lookups by code and BIC, the lists in
// the order of their keys, the checks of a bank, and the import of the
// tab-separated directory, which replaces the old directory only when the
// file gives banks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BankTestDatabase.h"
#include "PythonScripts.h"
#include "UBank.h"
#include "UBankImport.h"

#ifndef ZENTAVO_BANK_DIRECTORY_FILE
// A build that names no directory file gets an empty path, and the tests that need the file skip
// themselves.
#define ZENTAVO_BANK_DIRECTORY_FILE ""
#endif

namespace {

using banktest::BankDatabase;
using banktest::ImportText;
using banktest::StoredBanks;

// The cancel failure's message number.
constexpr int32_t kCancelMessage = 8519680;

// Makes a bank in memory without storing it; the caller holds one use and gives it back with
// Release. Nothing is checked on the way, so tests can also make a bank with code 0 or with texts
// that are too long.
TBank* NewBank(BLZ code, const std::string& name, const std::string& sitz, const std::string& method,
               const std::string& bic)
{
    auto* bank = new TBank();
    bank->IBank(code, nullptr);
    bank->fName = name;
    bank->fSitz = sitz;
    bank->SetPruefverfahren(method);
    bank->fBIC = bic;
    return bank;
}

// Stores the bank and gives up the use at once, so a later lookup is not answered by an object the
// test still holds.
void StoreBank(BLZ code, const std::string& name, const std::string& sitz, const std::string& method,
               const std::string& bic)
{
    TBank* bank = NewBank(code, name, sitz, method, bic);
    bank->Insert(0);
    bank->Release();
}

// A small directory: two banks share a BIC, names sort otherwise than
// codes.
const char kSmallDirectory[] = "10020000\tBerliner Bank\tBerlin\t09\tBEVODEBBXXX\r\n"
                               "37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                               "20040000\tCommerzbank\tHamburg\t13\tCOBADEFFXXX\r\n"
                               "70020270\tUniCredit Bank\tM\x9fnchen\t99\tHYVEDEMMXXX\r\n"
                               "50010517\tING-DiBa\tFrankfurt am Main\t09\tINGDDEFFXXX\r\n";

// GoogleTest makes a new fixture object for each test, so every test has a db_ of its own and
// starts without the banks of another.
class BankDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db_.Ready());
        // A global, so a value set by an earlier suite would otherwise still hold here.
        gRecordLockMode = 0;
    }
    BankDatabase db_;
};

TEST_F(BankDirectory, TheRecordHasItsFieldsAtTheirOffsets)
{
    TBank* bank = NewBank(37040044, "Commerzbank", "K\x9aln", "13", "COBADEFFXXX");
    // Filled with 0xEE, because the expected image is zero outside the texts and the code: a byte
    // that WriteRecord leaves untouched shows up.
    std::vector<uint8_t> image(kBankRecordLength, 0xEE);
    bank->WriteRecord(image.data());
    bank->Release();

    // The two bytes before the code are zero. Then come the code at 2, the name at 6 with 52
    // bytes, the seat at 58 with 32, the method at 90 with 8 and the BIC at 98 with 12, which ends
    // at 110.
    std::vector<uint8_t> expected(kBankRecordLength, 0);
    const int32_t code = 37040044;
    std::memcpy(expected.data() + 2, &code, 4);
    std::memcpy(expected.data() + 6, "Commerzbank", 11);
    std::memcpy(expected.data() + 58, "K\x9aln", 4);
    std::memcpy(expected.data() + 90, "13", 2);
    std::memcpy(expected.data() + 98, "COBADEFFXXX", 11);
    EXPECT_EQ(image, expected);

    // Texts that fill their fields keep the zero after them.
    TBank* full = NewBank(89999999, std::string(60, 'N'), std::string(40, 'S'), "1234567890", "ABCDEFGHIJKLM");
    // Each text is longer than its room and is cut to one byte less than that: 60 to 51, 40 to 31,
    // 10 to 7 and 13 to 11.
    full->WriteRecord(image.data());
    EXPECT_EQ(full->GetPruefverfahren(), "1234567");
    // 57, 89, 97 and 109 are the last bytes of the four text fields, which keep their zero even
    // when the text is cut. 0 and 1 lie before the code.
    for (size_t zero : {size_t(0), size_t(1), size_t(57), size_t(89), size_t(97), size_t(109)})
        EXPECT_EQ(image[zero], 0) << zero;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()) + 6, 51), std::string(51, 'N'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()) + 58, 31), std::string(31, 'S'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()) + 98, 11), "ABCDEFGHIJK");

    // Starts out empty, so whatever it shows afterwards was read from the image.
    TBank* back = NewBank(0, "", "", "", "");
    back->ReadRecord(image.data());
    EXPECT_EQ(back->GetBankleitzahl(), 89999999);
    EXPECT_EQ(back->GetName(), std::string(51, 'N'));
    EXPECT_EQ(back->GetSitz(), std::string(31, 'S'));
    EXPECT_EQ(back->GetPruefverfahren(), "1234567");
    EXPECT_EQ(back->GetBIC(), "ABCDEFGHIJK");
    back->Release();
    full->Release();
}

TEST_F(BankDirectory, TheStoredRecordIsReadBackBySqlite)
{
    if (!storetest::HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is absent";
    StoreBank(37040044, "Commerzbank", "K\x9aln", "13", "COBADEFFXXX");
    // A separate program reads the database file, so an error that the store made alike in writing
    // and reading would still show.
    const std::string hex = storetest::Sqlite3(db_.Path(), "SELECT hex(image) FROM [d:Banks]");
    // 37040044 is 0x02352FAC, so its lowest byte AC comes first.
    std::string expected = "0000" "AC2F3502"; // 37040044 little-endian
    // The hex form of a text field: two digits for each byte, with zeros up to the full room.
    auto text = [](const std::string& value, size_t room) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (size_t i = 0; i < room; ++i) {
            // Where char is signed, the byte 0x9A would be negative and give an index in front of
            // the digits; the cast prevents that.
            const auto b = i < value.size() ? static_cast<uint8_t>(value[i]) : uint8_t{0};
            out += {kDigits[b >> 4], kDigits[b & 15]};
        }
        return out;
    };
    // 52 + 32 + 8 + 12 bytes after the first 6 make up the 110 of the record.
    expected += text("Commerzbank", 52) + text("K\x9aln", 32) + text("13", 8) + text("COBADEFFXXX", 12);
    EXPECT_EQ(hex, expected);
}

TEST_F(BankDirectory, LookupsByCodeAndBIC)
{
    EXPECT_EQ(ImportText(kSmallDirectory).stored, 5);

    EXPECT_EQ(GetBankByID(0), nullptr);
    EXPECT_EQ(GetBankByID(12345678), nullptr);
    EXPECT_EQ(gUsedEntities->Lookup(kBankType, 12345678, kStoredEntityTag), nullptr)
        << "a code not in the directory leaves nothing registered";

    TBank* bank = GetBankByID(37040044);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Commerzbank");
    EXPECT_EQ(bank->GetSitz(), "K\x9aln");
    EXPECT_EQ(bank->GetPruefverfahren(), "13");
    EXPECT_EQ(bank->GetBIC(), "COBADEFFXXX");
    // The second lookup gives the same object but counts as another use, so it needs a Release of
    // its own.
    TBank* again = GetBankByID(37040044);
    EXPECT_EQ(again, bank) << "one live object per stored bank";
    again->Release();

    // Two banks share COBADEFFXXX and either may be found, so the row lists both. A longer text is
    // cut to 11 characters before the search, while one of 8 is not filled up and finds nothing.
    const struct {
        const char* bic;
        std::vector<BLZ> carriers; // empty: none found
    } cases[] = {
        {"COBADEFFXXX", {37040044, 20040000}},
        {"INGDDEFFXXX", {50010517}},
        {"INGDDEFFXXXYYY", {50010517}}, // cut to 11
        {"INGDDEFF", {}},               // the whole key must match
        {"ingddefffxx", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bic);
        TBank* found = FindBankByBIC(c.bic);
        if (c.carriers.empty()) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_NE(std::find(c.carriers.begin(), c.carriers.end(), found->GetBankleitzahl()), c.carriers.end());
        EXPECT_EQ(found->GetBIC(), std::string(c.bic).substr(0, 11));
        found->Release();
    }
    bank->Release();
    // The object leaves the registry with its last use. A use kept by the loop above, which may
    // have found this same bank by its BIC, would leave it registered.
    EXPECT_EQ(gUsedEntities->Lookup(kBankType, 37040044, kStoredEntityTag), nullptr) << "all uses given back";
}

TEST_F(BankDirectory, GetBankByIDOfZeroNeedsNoDatabase)
{
    TCTreeDatabase* current = gCurrentDatabase;
    gCurrentDatabase = nullptr;
    // These are expectations, not assertions, so the test goes on after a failure and puts the
    // global database back.
    EXPECT_EQ(GetBankByID(0), nullptr);
    EXPECT_EQ(FindBankByBIC("COBADEFFXXX"), nullptr);
    gCurrentDatabase = current;
}

// The codes of a list in its order.
std::vector<BLZ> Codes(TEntityList* list)
{
    // Positions in a list count from 1, and each entity fetched is a use to give back. A position
    // without an entity ends the walk, so the result comes out short and the caller's comparison
    // fails.
    std::vector<BLZ> codes;
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TEntity* bank = list->GetEntity(i, 0);
        if (!bank)
            break;
        codes.push_back(bank->GetID());
        bank->Release();
    }
    return codes;
}

// The initializer has a different name in each list class, so it is passed in as a template
// argument beside the class.
template <class Kartei, void (Kartei::*Init)(TEntityTextGridView*, bool)>
std::vector<BLZ> KarteiCodes(bool keeps)
{
    auto* list = new Kartei();
    (list->*Init)(nullptr, keeps);
    // A list that keeps its entries is refreshed before it is read; the other kind is read as it
    // stands.
    if (keeps)
        list->Refresh();
    std::vector<BLZ> codes = Codes(list);
    list->Free();
    return codes;
}

TEST_F(BankDirectory, ListsFollowTheirKeys)
{
    ASSERT_EQ(ImportText(kSmallDirectory).stored, 5);
    const std::vector<BLZ> byCode{10020000, 20040000, 37040044, 50010517, 70020270};
    // Name, then seat: the two Commerzbank banks by their seats.
    const std::vector<BLZ> byName{10020000, 20040000, 37040044, 50010517, 70020270};
    // Berlin, Frankfurt, Hamburg, Köln, München.
    const std::vector<BLZ> bySitz{10020000, 50010517, 20040000, 37040044, 70020270};
    // The seat order puts 50010517 second, unlike the other two, so a list that follows the wrong
    // key shows there.
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "kept" : "from the database");
        // The extra parentheses keep the comma between the template arguments from being taken for
        // one between macro arguments.
        EXPECT_EQ((KarteiCodes<TBankByBLZKartei, &TBankByBLZKartei::IBankByBLZKartei>(keeps)), byCode);
        EXPECT_EQ((KarteiCodes<TBankByNameKartei, &TBankByNameKartei::IBankByNameKartei>(keeps)), byName);
        EXPECT_EQ((KarteiCodes<TBankBySitzKartei, &TBankBySitzKartei::IBankBySitzKartei>(keeps)), bySitz);
        const std::vector<BLZ> byBIC = KarteiCodes<TBankByBICKartei, &TBankByBICKartei::IBankByBICKartei>(keeps);
        // The second and third place belong to the two banks with COBADEFFXXX. Their key is the
        // same, so their order is not checked, just that the other three stand around them.
        ASSERT_EQ(byBIC.size(), 5u);
        EXPECT_EQ(byBIC[0], 10020000);
        EXPECT_EQ(byBIC[3], 70020270);
        EXPECT_EQ(byBIC[4], 50010517);
    }
}

TEST_F(BankDirectory, TheSubRangeListShowsWhatTheChooserSearches)
{
    ASSERT_EQ(ImportText(kSmallDirectory).stored, 5);
    const struct {
        // Both ends of a code range belong to it: 37040044 to 37040044 still gives that bank. A
        // text matches from its start and, for names, in either case; an empty text takes in all
        // banks, and one that nothing starts with gives an empty list.
        int16_t sort;
        BLZ low, high; // for the code sort
        const char* text;  // for the others
        std::vector<BLZ> expected;
    } cases[] = {
        {kBankSortByBLZ, 0, kHighestBLZ, "", {10020000, 20040000, 37040044, 50010517, 70020270}},
        // Typing "1" gives 10000000 to 19999999.
        {kBankSortByBLZ, 10000000, 19999999, "", {10020000}},
        {kBankSortByBLZ, 37040044, 37040044, "", {37040044}},
        {kBankSortByName, 0, 0, "Commerz", {20040000, 37040044}},
        {kBankSortByName, 0, 0, "commerz", {20040000, 37040044}},
        {kBankSortByName, 0, 0, "", {10020000, 20040000, 37040044, 50010517, 70020270}},
        {kBankSortBySitz, 0, 0, "M", {70020270}},
        {kBankSortByBIC, 0, 0, "COBA", {20040000, 37040044}},
        {kBankSortByBIC, 0, 0, "XY", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sort) + " " + c.text + " " + std::to_string(c.low));
        auto* list = new TBankSubRangeList();
        list->IBankSubRangeList(nullptr, c.sort);
        // A list is narrowed either by codes or by text, as its sort order asks.
        if (c.sort == kBankSortByBLZ)
            list->SetBLZRange(c.low, c.high);
        else
            list->SetTextPrefix(c.text);
        std::vector<BLZ> codes = Codes(list);
        // Banks with the same BIC may come in either order, so the codes are sorted before they
        // are compared.
        if (c.sort == kBankSortByBIC)
            std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, c.expected);
        list->Free();
    }
}

TEST_F(BankDirectory, ValidateRefusesNoCodeAndForeignBICs)
{
    const struct {
        BLZ code;
        const char* bic;
        bool ok;
        // The fifth and sixth letters of a BIC name its country: DE passes, also in small letters,
        // while FR and CH are refused with item 5. An empty BIC is allowed; a code of 0 gives item
        // 4. When both are wrong, the message on the code comes first.
        std::vector<int16_t> items; // of string list 2103, in order
    } cases[] = {
        {37040044, "COBADEFFXXX", true, {}},
        {37040044, "", true, {}},
        {37040044, "cobadeff", true, {}},
        {0, "", false, {4}},
        {37040044, "BNPAFRPPXXX", false, {5}},
        {0, "UBSWCHZH80A", false, {4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.bic);
        TBank* bank = NewBank(c.code, "Bank", "Ort", "09", c.bic);
        mm::Handle messages = nullptr;
        // Starts as the opposite of what is wanted, so Validate has to set it for the check to
        // pass.
        bool ok = !c.ok;
        bank->Validate(messages, ok);
        EXPECT_EQ(ok, c.ok);
        std::string expected;
        // Several messages are joined by a carriage return, with none after the last.
        for (int16_t item : c.items)
            expected += (expected.empty() ? "" : "\r") + res::GetIndString(kBankCheckMessages, item);
        // A handle's text has no closing zero, so its length comes from the handle's size. No
        // message at all leaves the handle null.
        const std::string got = messages ? std::string(*messages, size_t(mm::GetHandleSize(messages))) : "";
        EXPECT_EQ(got, expected);
        // If the string list could not be read, the expected text would be empty too and the
        // comparison above would prove nothing.
        if (!c.items.empty())
            EXPECT_FALSE(res::GetIndString(kBankCheckMessages, c.items.back()).empty());
        // Validate makes the handle, and the caller has to dispose of it.
        if (messages)
            mm::DisposeHandle(messages);
        bank->Release();
    }
}

TEST_F(BankDirectory, ImportFieldTextTakesOrRefusesEachField)
{
    const struct {
        // 1 is the code, 2 the name, 3 the seat, 4 the method and 5 the BIC; other numbers are
        // refused. A code may hold blanks but needs eight digits and must lie above zero and below
        // 90000000. Names and seats are cut to their room and not refused. A method may be one
        // digit or two characters, and a BIC is put into capitals.
        int16_t field;
        std::string text;
        bool accepted;
        const char* stored; // the field as the bank holds it after
    } cases[] = {
        {1, "37040044", true, "37040044"},
        {1, "370 400 44", true, "37040044"},
        {1, "1234567", false, ""},
        {1, "0", false, ""},
        {1, "00000000", false, ""},
        {1, "90000000", false, ""},
        {1, "", false, ""},
        {1, "3704004a", false, ""},
        {2, std::string(60, 'n'), true, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {3, std::string(40, 's'), true, "sssssssssssssssssssssssssssssss"},
        {4, "13", true, "13"},
        {4, "A1", true, "A1"},
        {4, "7", true, "7"},
        {4, "", true, "09"},
        {4, "A", false, "09"},
        {4, "091", false, "09"},
        {5, "", true, ""},
        {5, "cobadeffxxx", true, "COBADEFFXXX"},
        {5, "COBADEFF", true, "COBADEFF"},
        {5, "COBADEF", false, ""},
        {5, "COBA DEFF", false, ""},
        {6, "anything", false, ""},
        {0, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
        // Every row starts from code 0, method 09 and empty texts. A refused text must leave its
        // field like that: "A" and "091" leave the method at 09, and a refused code still shows as
        // an empty text.
        TBank* bank = NewBank(0, "", "", "09", "");
        EXPECT_EQ(bank->ImportFieldText(c.field, c.text, nullptr), c.accepted);
        std::string stored;
        switch (c.field) {
        case 1:
            stored = BLZToStr(bank->GetBankleitzahl());
            break;
        case 2:
            stored = bank->GetName();
            break;
        case 3:
            stored = bank->GetSitz();
            break;
        case 4:
            stored = bank->GetPruefverfahren();
            break;
        case 5:
            stored = bank->GetBIC();
            break;
        }
        EXPECT_EQ(stored, c.stored);
        bank->Release();
    }
}

TEST_F(BankDirectory, ImportStoresGoodRecordsAndListsTheRefusedOnes)
{
    // Five of the ten rows are stored and records 2, 3, 4, 6 and 8 are refused, each with the
    // number of the field at fault. Missing fields at the end are filled with defaults, surplus
    // ones are ignored.
    const struct {
        const char* line;
        const char* stored;     // "" when refused
        int16_t refusedField;   // 0 when stored
    } cases[] = {
        {"10020500\tBank f\x9fr Sozialwirtschaft\tBerlin\t09\tBFSWDE33BER", "Bank f\x9fr Sozialwirtschaft|Berlin|09|BFSWDE33BER", 0},
        {"1002050\tSieben Ziffern\tBerlin\t09\t", "", 1},
        {"0\tNull\tBerlin\t09\t", "", 1},
        {"10020501\tDrei Zeichen\tBerlin\t091\t", "", 4},
        {"10020502\tNur drei Felder\tBerlin", "Nur drei Felder|Berlin|09|", 0},
        {"\tOhne Bankleitzahl\tBerlin\t09\t", "", 1},
        {"10020503\tKleine BIC\tBerlin\t13\tbelaDEBExxx", "Kleine BIC|Berlin|13|BELADEBEXXX", 0},
        {"10020504\tFalsche BIC\tBerlin\t13\tBELADE", "", 5},
        {"10020505\tSechs Felder\tBerlin\t13\tBELADEBEXXX\tmehr\tnoch mehr", "Sechs Felder|Berlin|13|BELADEBEXXX", 0},
        {"10020506", "", 0}, // code only: stored with empty texts
    };
    std::string text;
    std::map<int32_t, std::string> expected;
    std::vector<std::pair<int32_t, int16_t>> expectedRefusals;
    int32_t record = 0;
    for (const auto& c : cases) {
        // Records count from 1 and refused ones count too, so a refusal names the record's place
        // in the file.
        ++record;
        // Carriage return and line feed, a lone line feed and a lone
        // carriage return all end a record.
        text += c.line;
        // The ends take turns: record 1 gets both characters, record 2 a carriage return, record 3
        // a line feed, and so on.
        text += record % 3 == 0 ? "\n" : (record % 3 == 1 ? "\r\n" : "\r");
        BLZ code = 0;
        // The result matters for the stored rows only; in the refused ones the first eight
        // characters may be no code at all, and the value goes unused.
        ParseBLZ(std::string(c.line).substr(0, 8), code, false);
        if (c.refusedField != 0)
            expectedRefusals.emplace_back(record, c.refusedField);
        else
            expected[code] = std::string(c.stored).empty() ? "||09|" : c.stored;
    }
    // Blocks of 7 bytes or of 1 cut through fields, records and the pair of carriage return and
    // line feed. The pair must still end one record and not two, or the record numbers would
    // shift. Each round replaces the banks of the round before, so the same result is expected
    // three times.
    for (size_t blockSize : {size_t(1024), size_t(7), size_t(1)}) {
        SCOPED_TRACE(blockSize);
        const TBankImportResult result = ImportText(text, 0, blockSize);
        EXPECT_EQ(result.stored, int32_t(expected.size()));
        std::vector<std::pair<int32_t, int16_t>> refusals;
        for (const TBankImportRefusal& refusal : result.refused)
            refusals.emplace_back(refusal.record, refusal.field);
        EXPECT_EQ(refusals, expectedRefusals);
        EXPECT_EQ(StoredBanks(), expected);
    }
}

TEST_F(BankDirectory, TheVersionIsStoredOnlyWhenThereIsOne)
{
    EXPECT_EQ(ImportedBankDirectoryVersion(), 0u);
    // The four imports build on each other: each one finds the version that the one before has
    // left.
    ASSERT_EQ(ImportText(kSmallDirectory, 0).stored, 5);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 0u) << "version 0 writes no 'BIMP'";
    ASSERT_EQ(ImportText(kSmallDirectory, 20230605).stored, 5);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20230605u) << "added";
    ASSERT_EQ(ImportText(kSmallDirectory, 20231204).stored, 5);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20231204u) << "rewritten";
    ASSERT_EQ(ImportText(kSmallDirectory, 0).stored, 5);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20231204u) << "kept by an import without version";
}

TEST_F(BankDirectory, AFileWithoutBanksLeavesTheOldDirectoryWhole)
{
    ASSERT_EQ(ImportText(kSmallDirectory, 20230605).stored, 5);
    const std::map<int32_t, std::string> before = StoredBanks();
    ASSERT_EQ(before.size(), 5u);

    // An image chosen as the directory: its bytes as they are.
    std::string image;
    {
        std::ifstream in(std::string(NORVAK_RESOURCE_DIR) + "/../images/capslock.tiff", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (image.empty())
        image = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33);
    // None of these holds a record that can be stored, though some do hold records; what counts is
    // the number of banks, not whether the file is empty.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"only line ends", "\r\n\r\n\n"},
        {"an image", image},
        {"only refused records", "1234567\tSieben\tX\t09\t\r\nkein\tVerzeichnis\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const files::FSSpec file = db_.WriteFile("Gewaehlt", c.bytes);
        // The version handed in must not be stored either when no bank is: the old 20230605 has to
        // stay.
        const TBankImportResult result = ReplaceBankDirectory(file, 20991231);
        EXPECT_EQ(result.stored, 0);
        EXPECT_EQ(StoredBanks(), before);
        EXPECT_EQ(ImportedBankDirectoryVersion(), 20230605u);
    }
}

TEST_F(BankDirectory, AFailedOrCancelledImportLeavesTheOldDirectoryWhole)
{
    ASSERT_EQ(ImportText(kSmallDirectory).stored, 5);
    const std::map<int32_t, std::string> before = StoredBanks();

    // Cancelled after the first block was stored.
    std::string big;
    // These are lines of 25 to 27 bytes, 5290 in all, or six blocks of 1024. A cancel at the third
    // question therefore comes well before the end of the file.
    for (int i = 0; i < 200; ++i)
        big += std::to_string(60000000 + i) + "\tBank " + std::to_string(i) + "\tOrt\t09\t\r\n";
    int asked = 0;
    try {
        ImportText(big, 20230605, 1024, [&] { return ++asked == 3; });
        // Reached only when nothing was thrown; without it an import that ran through would pass
        // unnoticed.
        ADD_FAILURE() << "the cancel did not end the import";
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A cancel carries error 0 and is known by its message number, unlike the duplicate code
        // below, whose error is not 0.
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(failure.message, kCancelMessage);
    }
    EXPECT_EQ(StoredBanks(), before);

    // A bank code twice: the store refuses the second record.
    try {
        // 60000005 is already among the 200 codes and comes again as record 201, when all the
        // others have been taken. The failure must undo them too and bring back the five old
        // banks.
        ImportText(big + "60000005\tNoch einmal\tOrt\t09\t\r\n");
        ADD_FAILURE() << "a duplicate bank code was stored";
    } catch (...) {
        EXPECT_NE(CaughtFailure(std::current_exception()).error, 0);
    }
    EXPECT_EQ(StoredBanks(), before);
    // The cancelled run was given an edition, which must be gone along with its banks.
    EXPECT_EQ(ImportedBankDirectoryVersion(), 0u);

    // A file that cannot be opened.
    files::FSSpec missing{};
    // The result is not looked at, since the file is meant to be missing; what is tested is the
    // import that then tries to open it.
    files::MakeFSSpec(db_.Folder().File("fehlt"), missing);
    EXPECT_ANY_THROW(ReplaceBankDirectory(missing, 0));
    EXPECT_EQ(StoredBanks(), before);

    // And a good import replaces the directory.
    const TBankImportResult result = ImportText(big);
    // The same text that failed twice above now goes in, so the failed runs have left nothing
    // behind that blocks an import.
    EXPECT_EQ(result.stored, 200);
    EXPECT_EQ(StoredBanks().size(), 200u);
}

TEST(BankDirectoryFileLocation, FindsTheDirectoryInTheDataFolder)
{
    testfiles::TempFolder folder;
    const std::string data = folder.File("SharedSupport");
    files::FSSpec spec{};
    // The steps build on each other: first there is no folder, then an empty one, then one with
    // the directory in it.
    EXPECT_EQ(LocateBankDirectoryFileIn(data, spec), -43) << "no data folder";
    std::filesystem::create_directory(data);
    EXPECT_EQ(LocateBankDirectoryFileIn(data, spec), -43) << "no directory in it";
    testfiles::WriteFile(folder.File("Verzeichnis.txt"), testfiles::Bytes{'1'});
    // The link lies in the data folder and its target outside it, so the path that comes back
    // tells whether the link was followed.
    std::filesystem::create_symlink(folder.File("Verzeichnis.txt"), data + "/Bankleitzahlen");
    ASSERT_EQ(LocateBankDirectoryFileIn(data, spec), 0);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // as well.
    EXPECT_EQ(files::FSSpecPath(spec), std::filesystem::canonical(folder.File("Verzeichnis.txt")).string())
        << "the alias resolved";
}

TEST(BankDirectoryFileLocation, ReadsTheVersionBesideTheDirectory)
{
    const std::string path = ZENTAVO_BANK_DIRECTORY_FILE;
    if (path.empty())
        GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    const TBankDirectoryVersion version = ReadBankDirectoryVersion(spec);
    const std::string edition = ZENTAVO_BANK_DIRECTORY_EDITION;
    // "-" stands for a directory built without an edition. Otherwise the edition is year, month
    // and day in eight digits, and the text turns them round: 20230605 becomes 05.06.2023.
    if (edition == "-") {
        EXPECT_EQ(version.number, 0u);
    } else {
        EXPECT_EQ(std::to_string(version.number), edition);
        EXPECT_EQ(version.text, edition.substr(6, 2) + "." + edition.substr(4, 2) + "." + edition.substr(0, 4));
    }
    testfiles::TempFolder folder;
    files::FSSpec alone{};
    // A directory file with nothing beside it is not an error; it gives number 0 and an empty
    // text.
    testfiles::WriteFile(folder.File("Bankleitzahlen"), testfiles::Bytes{'1'});
    files::MakeFSSpec(folder.File("Bankleitzahlen"), alone);
    const TBankDirectoryVersion none = ReadBankDirectoryVersion(alone);
    EXPECT_EQ(none.number, 0u);
    EXPECT_EQ(none.text, "");
}

// The banks the lookups give for every code and BIC of the directory,
// compared by Python with the main-office records of the fixed-width
// source (Latin-1) the directory was built from; the database holds Mac
// Roman. Prints the count and one line per difference.
constexpr const char* kCompareLookups = R"(
import sys
source_path, looked_up = sys.stdin.buffer.read().split(b'\n', 1)
expected = {}
with open(source_path.decode(), 'rb') as f:
    for raw in f.read().decode('latin-1').splitlines():
        if len(raw) >= 152 and raw[8] == '1':
            expected[raw[0:8]] = (raw[9:67].rstrip(' ')[:51], raw[72:107].rstrip(' ')[:31], raw[150:152],
                                  raw[139:150].rstrip(' '))
seen = 0
for line in looked_up.decode('mac_roman').split('\n'):
    if not line:
        continue
    code, name, city, method, bic = line.split('\t')
    seen += 1
    if expected.get(code) != (name, city, method, bic):
        print('differs', code, repr((name, city, method, bic)), repr(expected.get(code)))
print('count', seen, len(expected))
)";

TEST_F(BankDirectory, TheBuiltDirectoryImportsOneBankPerMainOffice)
{
    const std::string path = ZENTAVO_BANK_DIRECTORY_FILE;
    if (path.empty())
        GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(path, spec), 0);
    const TBankImportResult result = ReplaceBankDirectory(spec, ReadBankDirectoryVersion(spec).number);
    // The text after the expectation is evaluated only when it fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(result.refused.empty()) << result.refused.front().record << ": " << result.refused.front().text;
    ASSERT_GT(result.stored, 1000);

    std::string lookedUp;
    int32_t bics = 0;
    for (const auto& [code, fields] : StoredBanks()) {
        TBank* bank = GetBankByID(code);
        ASSERT_NE(bank, nullptr) << code;
        // One line for each bank with its five fields between tabs, the form in which the script
        // takes it apart. The code is written as text because the script uses the first eight
        // characters of a source line as its key.
        lookedUp += BLZToStr(code) + "\t" + bank->GetName() + "\t" + bank->GetSitz() + "\t" +
                    bank->GetPruefverfahren() + "\t" + bank->GetBIC() + "\n";
        // A bank without a BIC is passed over, since a search for an empty one finds nothing.
        if (!bank->GetBIC().empty()) {
            // Several banks can carry the same BIC, so the one found may be another than this;
            // only the BIC is compared.
            TBank* carrier = FindBankByBIC(bank->GetBIC());
            ASSERT_NE(carrier, nullptr) << bank->GetBIC();
            EXPECT_EQ(carrier->GetBIC(), bank->GetBIC());
            carrier->Release();
            ++bics;
        }
        bank->Release();
    }
    // Makes sure the search by BIC was really tried and the loop did not pass over nearly all the
    // banks.
    EXPECT_GT(bics, 1000);
    // The comparison alone needs Python; the checks above have run by now.
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is absent";
    // The first line of the input is the path of the source file, and the script splits it off
    // before it reads the banks.
    const std::string report =
        RunPythonScript(kCompareLookups, std::string(NORVAK_BANK_DIRECTORY_FILE) + "\n" + lookedUp);
    const std::string count = std::to_string(result.stored);
    // The first number counts the banks looked up, the second the main offices in the source. Both
    // must equal the number stored, so a bank missing on either side shows, and a line for a
    // difference would make the text unequal as well.
    EXPECT_EQ(report, "count " + count + " " + count + "\n");
}

} // namespace
