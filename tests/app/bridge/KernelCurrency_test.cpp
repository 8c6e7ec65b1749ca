// Request kind 17 converts through the program's currency list, loaded as
// a database open loads it; the fixed rate of the Deutsche Mark is the one
// Council Regulation (EC) No 2866/98 set: 1 EUR = 1.95583 DEM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../../model/store/EntityUnitStart.h"
#include "UHBCI.h"
#include "UHBCIOutputHandler.h"
#include "UNumbers.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace bridge_currency_test {

// Sets up what a conversion request needs: the resource file, the currency list and an output
// handler in the global gHBCIOutputHandler. The test passes KernelCallback the record alone, so
// the handler has to be in place before.
class KernelCurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        entitytest::StartEntityUnit();
        InitUWaehrung();
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
        // No rate file: only the built-in currencies.
        fFolder = std::filesystem::temp_directory_path() / ("bridge-currency-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        // The optional tells an unset variable from one set to an empty text, so that TearDown can
        // restore either state.
        const char* previous = getenv("XDG_DATA_HOME");
        fPreviousDataHome = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        // The variable has to point to the new folder before the list is loaded, or rates from the
        // user's own data folder could change the results.
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
        LoadCurrencyList();
        fPreviousHandler = gHBCIOutputHandler;
        fHandler = new THBCIOutputHandler();
        fHandler->InitHBCIOutputHandler();
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        // The global is put back before the handler is freed, so it does not point to a freed
        // object.
        gHBCIOutputHandler = fPreviousHandler;
        fHandler->Free();
        ReleaseCurrencyList();
        res::CloseResFile(fResources);
        if (fPreviousDataHome)
            setenv("XDG_DATA_HOME", fPreviousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(fFolder);
    }
    int16_t fResources = 0;
    std::filesystem::path fFolder;
    std::optional<std::string> fPreviousDataHome;
    THBCIOutputHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
};

TEST_F(KernelCurrency, AmountsAreConvertedAtTheFixedRatesAndRoundedToTheTargetsUnit)
{
    // 100 EUR give 195.583 DEM, rounded to 195.58; back again, 195.58 / 1.95583 is about 99.9985,
    // rounded to 100.00. The same currency on both sides leaves the amount as it is. The unknown
    // code QQQ and a target with length byte 0 convert to 0.
    const struct {
        const char* from;
        double amount;
        const char* to;
        double converted;
    } cases[] = {
        {"\x03" "EUR", 100.00, "\x03" "DEM", 195.58},
        {"\x03" "DEM", 195.58, "\x03" "EUR", 100.00},
        {"\x03" "EUR", 1.00, "\x03" "DEM", 1.96},
        {"\x03" "EUR", 12.34, "\x03" "EUR", 12.34},
        {"\x03" "QQQ", 100.00, "\x03" "EUR", 0.0},
        {"\x03" "EUR", 100.00, "\x00", 0.0},
    };
    for (const auto& c : cases) {
        // The first byte is the length, so the readable code starts one further on.
        SCOPED_TRACE(std::string(c.from + 1) + " " + std::to_string(c.amount));
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackConvertCurrency;
        record.convertCurrency.sourceCurrency = reinterpret_cast<const uint8_t*>(c.from);
        record.convertCurrency.amount = c.amount;
        record.convertCurrency.targetCurrency = reinterpret_cast<const uint8_t*>(c.to);
        KernelCallback(&record);
        // The result is 0 in the last two cases as well: a currency that cannot be converted shows
        // in the amount, not as an error.
        EXPECT_EQ(record.result, 0);
        // The tolerance allows for floating-point noise alone; an unrounded 195.583 would fail
        // against 195.58.
        EXPECT_NEAR(record.convertCurrency.converted, c.converted, 1e-9);
    }
}

} // namespace bridge_currency_test
