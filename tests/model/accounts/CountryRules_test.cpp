// The rules that ask the kernel's country table, over the table the program
// ships: the payee's address is needed for payments into the payment area
// from outside the economic area (Switzerland, Britain and its islands,
// Monaco), and the BIC may be left out from the dates of the regulation
// (Germany from 1 February 2014, the economic area from 1 February 2016).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ShippedCountryTable.h"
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

TEST(CountryRulesWithoutKernel, AnswerNoWhileTheTableIsClosed)
{
    EXPECT_FALSE(NeedsAddressForCountry("CH"));
    EXPECT_FALSE(NeedsAddressForBICIBAN("", kSwissIBAN));
    EXPECT_FALSE(IsBICOptionalForIBAN(kGermanIBAN));
}
