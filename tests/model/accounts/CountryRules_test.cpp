// The rules that ask the kernel's country table, over the table the program
// ships: the payee's address is needed for payments into the payment area
// from outside the economic area (Switzerland, Britain and its islands,
// Monaco), and the BIC may be left out from the dates of the regulation
// (Germany from 1 February 2014, the economic area from 1 February 2016).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ShippedCountryTable.h"
#include "ULaendercodeButton.h"
#include "UKontonummer.h"
#include "UBankleitzahl.h"
#include "UNumbers.h"

namespace {

class CountryRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!StartKernelWithShippedCountryTable())
            GTEST_SKIP() << "the built country file " << zentavo_test_paths::CountryFile()
                         << " is absent (target zentavo_country_file)";
        fStarted = true;
    }
    void TearDown() override
    {
        SetTodayForTesting({});
        if (fStarted)
            StopKernelWithShippedCountryTable();
    }

    bool fStarted = false;
};

constexpr std::string_view kSwissIBAN = "CH9300762011623852957";
constexpr std::string_view kGermanIBAN = "DE89370400440532013000";

} // namespace

TEST_F(CountryRules, AddressIsNeededInThePaymentAreaOutsideTheEconomicArea)
{
    const struct {
        std::string_view country;
        bool needed;
    } cases[] = {
        {"CH", true}, {"GB", true}, {"JE", true}, {"GG", true}, {"MC", true}, {"SM", true}, {"AL", true},
        {"DE", false}, {"FR", false}, {"RE", false}, {"NO", false}, {"LI", false}, {"AX", false},
        {"US", false}, // outside the payment area
        {"ch", false}, // the table's codes are capitals
        {"XX", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country));
        EXPECT_EQ(NeedsAddressForCountry(c.country), c.needed);
    }
}

TEST_F(CountryRules, AddressForABICAndAnIBANGoesByTheBICsCountryFirst)
{
    const struct {
        std::string_view bic;
        std::string_view iban;
        bool needed;
    } cases[] = {
        {"", kSwissIBAN, true},
        {"COBADEFF", kSwissIBAN, true},   // the BIC's country needs none, the IBAN's does
        {"UBSWCHZH", kGermanIBAN, true},  // the BIC's country decides
        {"COBADEFF", kGermanIBAN, false},
        {"CHASUS33", "US12345678901234", false}, // same country, no address
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bic) + " / " + std::string(c.iban));
        EXPECT_EQ(NeedsAddressForBICIBAN(c.bic, c.iban), c.needed);
    }
}

TEST_F(CountryRules, BICIsOptionalFromTheCountrysDate)
{
    const struct {
        DMYLong today;
        std::string_view iban;
        bool optional;
    } cases[] = {
        {MakeDMYLong(2014, 1, 31), kGermanIBAN, false},
        {MakeDMYLong(2014, 2, 1), kGermanIBAN, true},
        {MakeDMYLong(2014, 2, 1), "de89370400440532013000", true},
        {MakeDMYLong(2016, 1, 31), "FR1420041010050500013M02606", false},
        {MakeDMYLong(2016, 2, 1), "FR1420041010050500013M02606", true},
        {MakeDMYLong(2016, 2, 1), "NO9386011117947", true},
        {MakeDMYLong(2030, 1, 1), kSwissIBAN, false}, // no date in the table
        {MakeDMYLong(2030, 1, 1), "D", false},
        {MakeDMYLong(2030, 1, 1), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.iban) + " on " + std::to_string(c.today));
        SetTodayForTesting([&c] { return c.today; });
        EXPECT_EQ(IsBICOptionalForIBAN(c.iban), c.optional);
    }
}

// The table the editors' country buttons read, below the program's
// windows: every country of the shipped table in its order, each with its
// code and short text, and every code one of ISO 3166-1 as Debian's
// iso-codes lists them.
TEST_F(CountryRules, TheEditorsCountryTableIsTheShippedOneWithISOCodes)
{
    struct Row {
        std::string name, shortText;
    };
    std::vector<std::string> codes;
    std::map<std::string, Row> rows;
    std::ifstream source(zentavo_test_paths::CountrySourceFile());
    ASSERT_TRUE(source) << zentavo_test_paths::CountrySourceFile();
    for (std::string line; std::getline(source, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 5u) << line;
        codes.push_back(fields[0]);
        rows[fields[0]] = {fields[3], fields[4]};
    }
    LaenderTabelle& table = GetLaenderTabelle();
    ASSERT_EQ(table.Count(), static_cast<int16_t>(codes.size()));
    std::vector<std::string> shownCodes;
    for (int16_t n = 1; n <= table.Count(); ++n) {
        const std::string code = table.Code(n);
        shownCodes.push_back(code);
        ASSERT_TRUE(rows.count(code)) << code;
        const Row& row = rows[code];
        EXPECT_EQ(table.TextByName(table.Name(n)), row.shortText) << code;
        EXPECT_EQ(table.TextForCode(code), row.shortText) << code;
        // Names in plain letters read back as they stand.
        if (std::all_of(row.name.begin(), row.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            EXPECT_EQ(table.Name(n), row.name) << code;
    }
    std::set<std::string> sorted(codes.begin(), codes.end());
    EXPECT_EQ(std::set<std::string>(shownCodes.begin(), shownCodes.end()), sorted);
    EXPECT_EQ(table.CodeForText(rows["CH"].shortText), "CH");
    EXPECT_EQ(table.TextForCode("XX"), "");
    EXPECT_EQ(table.CodeForText(""), "");

    const std::filesystem::path iso = "/usr/share/iso-codes/json/iso_3166-1.json";
    if (!std::filesystem::exists(iso))
        GTEST_SKIP() << iso << " is absent (Debian package iso-codes)";
    std::ifstream isoFile(iso);
    const std::string json((std::istreambuf_iterator<char>(isoFile)), std::istreambuf_iterator<char>());
    std::set<std::string> isoCodes;
    const std::regex alpha2("\"alpha_2\": \"([A-Z]{2})\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), alpha2); it != std::sregex_iterator(); ++it)
        isoCodes.insert((*it)[1]);
    ASSERT_GT(isoCodes.size(), 200u);
    for (const std::string& code : shownCodes)
        EXPECT_TRUE(isoCodes.count(code)) << code << " is no ISO 3166-1 code";
}

TEST(CountryRulesWithoutKernel, AnswerNoWhileTheTableIsClosed)
{
    EXPECT_FALSE(NeedsAddressForCountry("CH"));
    EXPECT_FALSE(NeedsAddressForBICIBAN("", kSwissIBAN));
    EXPECT_FALSE(IsBICOptionalForIBAN(kGermanIBAN));
    EXPECT_EQ(GetLaenderTabelle().Count(), 0);
    EXPECT_EQ(GetLaenderTabelle().TextForCode("CH"), "");
}
