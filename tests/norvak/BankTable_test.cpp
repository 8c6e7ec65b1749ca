// The generated bank table against the directory file it was made from, and
// the lookups over it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "NorvakIBAN.h"

namespace BankTable_test {

namespace {

// The directory file the build generated the table from (the bundled
// edition unless the build named another), and the outside copy of the
// bundled edition.
const std::string kDirectoryPath = NORVAK_BANK_DIRECTORY_FILE;
const std::string kBundledPath = std::string(NORVAK_RESOURCE_DIR) + "/BLZ2.txt";
const std::string kOutsidePath = std::string(ZENTAVO_SHARED_DATA_DIR) + "/bundesbank/BLZ2.txt";

std::string ReadBytes(const std::string& path)
{
    // One read of the whole file: byte by byte, 2.5 MB take a second under
    // the sanitizers.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields an empty string and no error, so callers have to check
    // for that themselves.
    bytes << in.rdbuf();
    return bytes.str();
}

int32_t TableSize()
{
    int32_t total = 0;
    for (const RuleIndexEntry& entry : pIBANRuleData)
        total += entry.count;
    return total;
}

// The fields of the main offices as a plain reading of the fixed columns.
std::map<std::string, std::string> ReadMainOffices(const std::string& path)
{
    // The map sorts by bank code, and the codes are digit strings of equal length, so its order is
    // also numeric order. The index test below depends on this.
    std::map<std::string, std::string> offices;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode keeps the CR of a CRLF line end, which would make a record 175 characters
        // long and fail the length check.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Column 9, right after the bank code, is '1' for a main office. The length check keeps
        // every substr below inside the line, as the last field ends at 168 + 6 = 174. It also
        // drops the lines of a directory without that last column, which leaves the map empty.
        if (line.size() != 174 || line[8] != '1')
            continue;
        // The column is padded with blanks to 11 characters while the table's BIC is compared as
        // an unpadded string, so an eight-character BIC loses three blanks here.
        std::string bic = line.substr(139, 11);
        while (!bic.empty() && bic.back() == ' ')
            bic.pop_back();
        // The rule is read from the end of the line but joined in third place, because the order
        // has to match Fields.
        offices[line.substr(0, 8)] = line.substr(150, 2) + "|" + bic + "|" + line.substr(168, 6) + "|" +
                                     line.substr(158, 1) + "|" + line.substr(159, 1) + "|" + line.substr(160, 8);
    }
    return offices;
}

// Joins the six fields in the same order and with the same separators as ReadMainOffices, so one
// comparison covers them all and a failure prints both sides. A change to one of the two functions
// needs the same change in the other.
std::string Fields(const IBANRuleData& r)
{
    return std::string(r.checkMethod) + "|" + r.bic + "|" + r.ibanRule + "|" + r.changeFlag + "|" + r.deletionFlag +
           "|" + r.successor;
}

} // namespace

TEST(BankTable, HoldsEveryMainOfficeOfTheDirectoryWithItsFields)
{
    std::ifstream probe(kDirectoryPath);
    ASSERT_TRUE(probe) << "the directory the table was generated from is gone: " << kDirectoryPath;
    const auto offices = ReadMainOffices(kDirectoryPath);
    if (offices.empty())
        GTEST_SKIP() << "the build named a directory without the IBAN-rule column: " << kDirectoryPath;
    // Equal sizes plus a successful lookup for every code rule out both missing and surplus
    // records. The assertion also keeps the iterator in the index loop below from running past the
    // end of the map.
    ASSERT_EQ(TableSize(), static_cast<int32_t>(offices.size()));

    for (const auto& [bankCode, fields] : offices) {
        const IBANRuleData* record = GetIBANRuleDataForBLZ(bankCode.c_str());
        ASSERT_NE(record, nullptr) << bankCode;
        EXPECT_STREQ(record->bankCode, bankCode.c_str());
        EXPECT_EQ(Fields(*record), fields) << bankCode;
    }
    // Index order is bank-code order over the whole table.
    auto it = offices.begin();
    for (int32_t i = 0; i < TableSize(); ++i, ++it)
        ASSERT_STREQ(GetIBANRuleDataForIndex(i)->bankCode, it->first.c_str()) << i;
}

// The project carries its own copy of the directory; it must be the outside
// edition byte for byte, so a build with or without the outside data folder
// ships the same table.
TEST(BankTable, BundledDirectoryIsTheOutsideEdition)
{
    std::ifstream probe(kOutsidePath);
    if (!probe)
        GTEST_SKIP() << "outside copy of the bank-code directory not found: " << kOutsidePath;
    const std::string bundled = ReadBytes(kBundledPath);
    ASSERT_FALSE(bundled.empty()) << kBundledPath;
    EXPECT_TRUE(bundled == ReadBytes(kOutsidePath)) << kBundledPath << " differs from " << kOutsidePath;
}

TEST(BankTable, IndexCoversPrefixesTenToEightyNineInOrder)
{
    // Carried over from one prefix to the next, so the order is checked across block borders too.
    // The comparison is strict, which also rules out duplicate codes.
    const IBANRuleData* previous = nullptr;
    for (int prefix = 10; prefix <= 89; ++prefix) {
        // The slot is the prefix less 10: prefix 10 is slot 0 and prefix 89 is slot 79.
        const RuleIndexEntry& entry = pIBANRuleData[prefix - 10];
        ASSERT_GE(entry.count, 0);
        // Even a prefix without banks must have a non-null record pointer.
        ASSERT_NE(entry.records, nullptr);
        for (int32_t i = 0; i < entry.count; ++i) {
            const IBANRuleData& r = entry.records[i];
            ASSERT_EQ(std::strlen(r.bankCode), 8u);
            // The first two digits must give the block's prefix: '3' and '7' make 3 * 10 + 7 = 37.
            EXPECT_EQ((r.bankCode[0] - '0') * 10 + (r.bankCode[1] - '0'), prefix) << r.bankCode;
            if (previous != nullptr) {
                EXPECT_LT(std::strcmp(previous->bankCode, r.bankCode), 0) << r.bankCode;
            }
            previous = &r;
        }
    }
    // These three prefixes have no banks. LookupRefusesCodesOutsideTheTable uses codes with the
    // same prefixes to reach empty blocks.
    EXPECT_EQ(pIBANRuleData[19 - 10].count, 0);
    EXPECT_EQ(pIBANRuleData[88 - 10].count, 0);
    EXPECT_EQ(pIBANRuleData[89 - 10].count, 0);
    // Valid indexes run from 0 to TableSize() - 1. The loops in the tests below end on the null
    // returned just past the last record.
    EXPECT_EQ(GetIBANRuleDataForIndex(TableSize()), nullptr);
    EXPECT_EQ(GetIBANRuleDataForIndex(-1), nullptr);
    EXPECT_STREQ(GetIBANRuleDataForIndex(0)->bankCode, pIBANRuleData[0].records[0].bankCode);
}

TEST(BankTable, LookupRefusesCodesOutsideTheTable)
{
    struct Case {
        const char* bankCode;
    };
    // The codes fail in different ways: "01000000" and "90000000" have prefixes outside 10 to 89,
    // "19000000" falls into an empty block, "1000000" and "100000000" have seven and nine digits,
    // and "1x000000" has a letter in its prefix.
    const Case cases[] = {{nullptr}, {""}, {"1"}, {"0100000"}, {"01000000"}, {"90000000"}, {"19000000"},
                          {"88000000"}, {"89000000"}, {"1000000"}, {"100000000"}, {"1x000000"}, {"99999999"}};
    for (const Case& c : cases)
        EXPECT_EQ(GetIBANRuleDataForBLZ(c.bankCode), nullptr) << (c.bankCode ? c.bankCode : "(null)");
    ASSERT_NE(GetIBANRuleDataForBLZ("10000000"), nullptr);
    EXPECT_STREQ(GetIBANRuleDataForBLZ("10000000")->checkMethod, "09");
}

TEST(BankTable, GetBICChecksItsArguments)
{
    // Twelve bytes hold a BIC of 11 characters and its terminator. The calls expect 6 for a
    // missing argument or a code of the wrong length, 2 for a well-formed code without a bank, and
    // 0 for success.
    char bic[12] = "untouched";
    EXPECT_EQ(GetBIC("1000000", bic), 6);
    EXPECT_EQ(GetBIC("100000000", bic), 6);
    EXPECT_EQ(GetBIC(nullptr, bic), 6);
    EXPECT_EQ(GetBIC("10000000", nullptr), 6);
    EXPECT_EQ(GetBIC("99999999", bic), 2);
    EXPECT_EQ(GetBIC("10000000", bic), 0);
    EXPECT_STREQ(bic, GetIBANRuleDataForBLZ("10000000")->bic);
}

TEST(BankTable, GetBICFollowsOneSuccessorStep)
{
    int checked = 0;
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        // A successor of eight zeros means that the bank has none.
        if (std::strcmp(r->successor, "00000000") == 0)
            continue;
        const IBANRuleData* successor = GetIBANRuleDataForBLZ(r->successor);
        char bic[12];
        if (successor == nullptr) {
            // A named successor that is not in the table gives 2; GetBIC does not fall back to the
            // bank's own BIC.
            EXPECT_EQ(GetBIC(r->bankCode, bic), 2) << r->bankCode;
            continue;
        }
        // This compares addresses: both lookups must return the same table record. The BIC
        // expected below is the successor's own, even if that record names a further successor.
        EXPECT_EQ(GetIBANRuleDataForBLZOrNachfolger(r->bankCode), successor);
        ASSERT_EQ(GetBIC(r->bankCode, bic), 0) << r->bankCode;
        EXPECT_STREQ(bic, successor->bic) << r->bankCode;
        // Counts only banks whose successor was found, so a run that compared no BIC shows up as
        // skipped and not as passed.
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "this directory edition names no successors";
}

TEST(BankTable, RecordWithoutBICGivesSuccessAndAnEmptyBuffer)
{
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        // Banks with a successor are passed over, because their BIC would come from the other
        // record.
        if (r->bic[0] != '\0' || std::strcmp(r->successor, "00000000") != 0)
            continue;
        // The buffer starts full, so the empty string below proves that GetBIC wrote to it. One
        // such bank is enough, hence the return.
        char bic[12] = "XXXXXXXXXXX";
        EXPECT_EQ(GetBIC(r->bankCode, bic), 0);
        EXPECT_STREQ(bic, "");
        return;
    }
    GTEST_SKIP() << "this directory edition has no bank without BIC";
}

TEST(BankTable, MappingLookupsCompareWithoutLeadingZeros)
{
    const AccountMapping table[] = {{"1000", "replaced"}, {"000777", "seven"}, {"123456789012345678", "long"}};
    const char* input = "0001000";
    EXPECT_STREQ(GetRealKto(input, 3, table), "replaced");
    EXPECT_STREQ(GetRealKto("777", 3, table), "seven");
    // Without a match the input pointer itself comes back, leading zeros included, so these checks
    // compare addresses and not texts.
    EXPECT_EQ(GetRealKto(input, 0, table), input);
    EXPECT_EQ(GetRealKto(input, 3, nullptr), input);
    const char* other = "1001";
    EXPECT_EQ(GetRealKto(other, 3, table), other);
    EXPECT_EQ(GetRealKto(nullptr, 3, table), nullptr);

    // Account (first 10 characters) followed by the bank code (first 8).
    EXPECT_STREQ(GetRealKtoWithBLZ("1234567890", "1234567890", 3, table), "long");
    // The first ten characters are "0000001234", zeros included. With the bank code they make
    // 123412345678, which matches no entry. A miss gives null here, whereas GetRealKto returns its
    // input.
    EXPECT_STREQ(GetRealKtoWithBLZ("0000001234567890", "12345678", 3, table), nullptr);
    EXPECT_EQ(GetRealKtoWithBLZ(nullptr, "12345678", 3, table), nullptr);
}

TEST(BankTable, TextToNumber)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // An empty text counts as the number 0, and the largest 64-bit value must still fit. A leading
    // blank is refused just like a letter.
    const Case cases[] = {{"", true, 0},           {"0", true, 0},      {"998000000", true, 998000000},
                          {"12a", false, 0},       {"a12", false, 0},   {"18446744073709551615", true, UINT64_MAX},
                          {" 12", false, 0}};
    for (const Case& c : cases) {
        uint64_t value = 42;
        EXPECT_EQ(TextToNumber(c.text, &value), c.ok) << c.text;
        // The value is compared only after success. Starting from 42 shows that a result of 0 was
        // really written.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(BankTable, SetsAndPrefixLookups)
{
    // The first argument selects the version of the list, and membership changes with it: 10045050
    // is listed in version 0 but not in 1, and 50040033 in version 3 but not in 4.
    EXPECT_TRUE(IsBLZOhneIBAN(0, "10045050"));
    EXPECT_TRUE(IsBLZOhneIBAN(0, "70045050"));
    EXPECT_TRUE(IsBLZOhneIBAN(3, "50040033"));
    EXPECT_FALSE(IsBLZOhneIBAN(1, "10045050"));
    EXPECT_FALSE(IsBLZOhneIBAN(4, "50040033"));
    EXPECT_TRUE(IsBLZComdirect("20041155"));
    EXPECT_FALSE(IsBLZComdirect("20041100"));
    EXPECT_FALSE(IsBLZComdirect(nullptr));
    for (const char* account : {"997999999", "999500000", "12a"})
        for (int32_t version = 0; version <= 4; ++version)
            EXPECT_FALSE(IsKontoOhneIBAN(version, account, "50040000")) << account;
    // 10080900 is a bank of the published list of banks without IBAN for
    // these accounts; the bounds are inside.
    for (int32_t version = 0; version <= 3; ++version) {
        EXPECT_TRUE(IsKontoOhneIBAN(version, "998000000", "10080900")) << version;
        EXPECT_TRUE(IsKontoOhneIBAN(version, "999499999", "10080900")) << version;
        // These two accounts lie one below and one above the range 998000000 to 999499999.
        EXPECT_FALSE(IsKontoOhneIBAN(version, "997999999", "10080900")) << version;
        EXPECT_FALSE(IsKontoOhneIBAN(version, "999500000", "10080900")) << version;
    }
    EXPECT_EQ(MapPseudokontonummer(4, "1", "10000000"), nullptr);
    // The leading digits of the account decide. "100" is long enough for a match, while "10" is
    // not, and the zeros of "0010" do not make up for the missing third digit.
    EXPECT_STREQ(GetNewHypoBLZFromKto("1011234567"), "10020890");
    EXPECT_STREQ(GetNewHypoBLZFromKto("100"), "76020070");
    EXPECT_EQ(GetNewHypoBLZFromKto("10"), nullptr);
    EXPECT_EQ(GetNewHypoBLZFromKto("0010"), nullptr);
    EXPECT_EQ(GetNewHypoBLZFromKto(nullptr), nullptr);
}

}  // namespace BankTable_test
