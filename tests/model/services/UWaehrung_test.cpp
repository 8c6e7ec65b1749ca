/*
 * Tests the currency list from loading to conversion, with amounts as numbers of cents. Loading
 * takes the built-in currencies from the open resource file and adds the records of a rate file
 * that the fixture keeps in a scratch folder, so a test writes that file first and then loads.
 * Lookups by code hand out counted uses that each test has to give back, and several tests count
 * them in the register of used entities. Conversions go through the euro and are checked against
 * Python's decimal arithmetic. The rest covers record images, hand-built resources, failing loads
 * and the text forms of codes and rates.
 */
#include "UWaehrung.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PythonScripts.h"
#include "../store/EntityUnitStart.h"
#include "UFailure.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

std::string ColumnOf(TWaehrung* waehrung, int16_t field)
{
    std::string text;
    waehrung->GetColumnText(field, 0, text);
    return text;
}

// The register holds one entry for each use, the entries of an entity side by side. Their number
// is the length of the range: first 4 and last 6 make 3 uses, and a first of 0 means there is
// none.
int32_t UsesOfCurrency(TEntity* entity)
{
    int32_t first = 0, last = 0;
    gUsedEntities->GetUseRange(entity, first, last);
    return first == 0 ? 0 : last - first + 1;
}

// The program's resource file is open while a test runs; the list is
// loaded from it with the rate file of a scratch folder.
class Currencies : public ::testing::Test {
protected:
    // Prepares the files and the environment but does not load the list. Each test calls
    // LoadCurrencyList itself, after it has written the rate file it wants.
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        entitytest::StartEntityUnit();
        InitUWaehrung();
        fResourceFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(fResourceFile, 0) << ZENTAVO_APP_RESOURCE_FILE;
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        fFolder = std::filesystem::temp_directory_path() / ("currencies-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        const char* previous = getenv("XDG_DATA_HOME");
        // An unset variable is remembered as no value, apart from one set to an empty text, so
        // that TearDown can restore either.
        fPreviousDataHome = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        // Loading looks for the rate file below this folder, so a rate file in the user's own data
        // folder cannot change the results.
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
    }
    void TearDown() override
    {
        // Lets the currencies go while the resource file and the scratch folder are still there.
        // It is also called when a test has released the list already or never loaded it.
        ReleaseCurrencyList();
        res::CloseResFile(fResourceFile);
        if (fPreviousDataHome)
            setenv("XDG_DATA_HOME", fPreviousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(fFolder);
    }
    // The rate file where the program looks for it: in the versioned folder
    // of the user's data folder.
    std::filesystem::path RateFile() const { return fFolder / "zentavo" / "Zentavo 9" / "Kurse.txt"; }
    // Replaces the whole rate file. Binary mode keeps the returns that end the records as they
    // are, and the stream is closed at the end of the statement, so a load that follows reads
    // complete contents.
    void WriteRates(const std::string& contents)
    {
        std::filesystem::create_directories(RateFile().parent_path());
        std::ofstream(RateFile(), std::ios::binary) << contents;
    }
    // The list counts from 1. No use is taken of the currencies returned, so the pointers hold
    // only as long as the list keeps them, and the counts in the tests stay undisturbed.
    std::vector<TWaehrung*> ListedCurrencies()
    {
        std::vector<TWaehrung*> all;
        for (int32_t i = 1; i <= static_cast<int32_t>(gWaehrungKartei->fCount); ++i)
            all.push_back(static_cast<TWaehrung*>(gWaehrungKartei->At(i)));
        return all;
    }

    // Also compared with the current resource file after failed loads, to see that the load left
    // it in place.
    int16_t fResourceFile = 0;
    std::filesystem::path fFolder;
    std::optional<std::string> fPreviousDataHome;
};

// The irrevocable rates of the currencies the euro replaced (Council
// Regulation (EC) No 2866/98 and its amendments).
const struct {
    const char* code;
    // Kept as text, so that Python's Decimal gets exactly these digits; the C++ side turns the
    // same digits into a double.
    const char* rate;
} kOfficialRates[] = {
    {"DEM", "1.95583"}, {"ATS", "13.7603"},  {"BEF", "40.3399"},  {"ESP", "166.386"}, {"FIM", "5.94573"},
    {"FRF", "6.55957"}, {"IEP", "0.787564"}, {"ITL", "1936.27"},  {"LUF", "40.3399"}, {"NLG", "2.20371"},
    {"PTE", "200.482"}, {"GRD", "340.750"},  {"SIT", "239.640"},  {"CYP", "0.585274"}, {"MTL", "0.429300"},
    {"SKK", "30.1260"}, {"EEK", "15.6466"},  {"LVL", "0.702804"}, {"LTL", "3.45280"}, {"HRK", "7.53450"},
};

// Conversion to the euro and back with the target's rounding unit, done
// exactly in decimal arithmetic, halves away from zero.
constexpr const char* kDecimalConversionScript = R"(
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 60
def whole(x):
    return x.quantize(Decimal(1), rounding=ROUND_HALF_UP)
for line in sys.stdin:
    direction, rate, unit, cents = line.split()
    rate, unit, cents = Decimal(rate), int(unit), Decimal(cents)
    value = cents / 100
    value = value / rate if direction == 'to' else value * rate
    step = Decimal(100 // unit)
    # An exact half at either rounding lies where a double's product may
    # fall on either side; such cases may differ by one step.
    tie = (value * step) % 1 == Decimal('0.5')
    value = whole(value * step) / step
    tie = tie or (value * 100) % 1 == Decimal('0.5')
    print(whole(value * 100), 1 if tie else 0)
)";

// Builds the cases and Python's input in the same loop, runs Python once, and then reads one
// answer for each case in the same order. Twenty currencies, three units, 48 amounts and two
// directions make 5760 cases.
TEST_F(Currencies, ReplacedCurrenciesConvertAtTheOfficialRatesWithEachUnit)
{
    if (!PythonHasModule("decimal"))
        GTEST_SKIP() << "Python is not installed";
    LoadCurrencyList();
    // Amounts in cents: the smallest ones, some just below or at a whole unit, a negative one and
    // one of nearly a thousand million units.
    std::vector<double> amounts = {1, 5, 10000, 99, 100, 123456, -123456, 99999999999};
    // The fixed seed gives the same forty amounts on every run with the same library, so a failure
    // can be repeated.
    std::mt19937_64 random(2866);
    std::uniform_int_distribution<long long> cents(-10000000000, 10000000000);
    for (int i = 0; i < 40; ++i)
        amounts.push_back(static_cast<double>(cents(random)));
    struct Case {
        WaehrungCode code;
        bool toEuro;
        int16_t unit;
        double cents;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    for (const auto& official : kOfficialRates) {
        const WaehrungCode code = TextToWaehrungCode(official.code);
        TWaehrung* waehrung = gWaehrungKartei->FindByCode(code);
        ASSERT_NE(waehrung, nullptr) << official.code;
        // Exact equality is right here: the stored rate and the one read from the text must be the
        // same double.
        EXPECT_EQ(waehrung->fRate, std::stod(official.rate)) << official.code;
        // Gives back the use FindByCode added; the list keeps the currency alive.
        waehrung->Release();
        for (int16_t unit : {1, 10, 100}) {
            for (double amount : amounts) {
                for (bool toEuro : {true, false}) {
                    cases.push_back({code, toEuro, unit, amount});
                    // Rounding follows the target currency, so towards the euro the script gets
                    // the unit 1 whatever unit the other currency has. In the script a unit of 10
                    // makes 10 steps to the whole, so amounts round to ten cents, and a unit of
                    // 100 rounds to whole units.
                    input << (toEuro ? "to " : "from ") << official.rate << ' ' << (toEuro ? 1 : unit) << ' '
                          << static_cast<long long>(amount) << '\n';
                }
            }
        }
    }
    std::istringstream output(RunPythonScript(kDecimalConversionScript, input.str()));
    // The list's own reference, used without taking a use, so there is nothing to give back.
    TWaehrung* euro = gWaehrungKartei->fEUR;
    for (const Case& c : cases) {
        double expected = 0;
        int tie = 0;
        // Stops at the first missing answer, since the cases after it would have nothing to be
        // compared with.
        ASSERT_TRUE(output >> expected >> tie) << "Python gave too few answers";
        TWaehrung* other = gWaehrungKartei->FindByCode(c.code);
        // The unit is changed on the listed currency itself and put back after the conversion, so
        // that no case depends on the one before. It is also set when converting to the euro,
        // where it must have no effect.
        const int16_t unit = other->fUnit;
        other->fUnit = c.unit;
        const double got = c.toEuro ? gWaehrungKartei->Convert(other, euro, true, c.cents)
                                    : gWaehrungKartei->Convert(euro, other, true, c.cents);
        other->fUnit = unit;
        // Off a tie the result must agree exactly. On a tie it may differ by one rounding step of
        // the target: 1 cent in euro, or as many cents as the unit says in the other currency.
        const double tolerance = tie != 0 ? (c.toEuro ? 1 : c.unit) : 0;
        EXPECT_LE(std::fabs(got - expected), tolerance)
            << WaehrungCodeToText(c.code) << (c.toEuro ? " to EUR " : " from EUR ") << c.unit << ' ' << c.cents;
        other->Release();
    }
}

TEST_F(Currencies, ConversionsOfTheEdgeCases)
{
    LoadCurrencyList();
    const WaehrungCode usd = TextToWaehrungCode("USD");
    const WaehrungCode jpy = TextToWaehrungCode("JPY");
    // 100,00 DEM divided by 1.95583 is 51.129, so 5113 cents. Back again, 51,13 EUR make 100.0016
    // DEM, which rounds to 10000 cents.
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(kWaehrungDEM, kWaehrungEUR, true, 10000), 5113);
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(kWaehrungEUR, kWaehrungDEM, true, 5113), 10000);
    // Equal codes: the amount unrounded, whatever the flag.
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(jpy, jpy, true, 123456.4), 123456.4);
    // An unknown code or no code on either side gives 0 and raises no failure, so the result looks
    // the same as that of an amount of 0.
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(TextToWaehrungCode("QQQ"), kWaehrungEUR, true, 100), 0);
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(kWaehrungEUR, kNoWaehrung, false, 100), 0);

    // Both lookups add a use, which stays taken until the end of the test and is part of the yen's
    // count below.
    TWaehrung* yen = gWaehrungKartei->FindByCode(jpy);
    TWaehrung* dollar = gWaehrungKartei->FindByCode(usd);
    ASSERT_NE(yen, nullptr);
    ASSERT_NE(dollar, nullptr);
    // The rounding to whole yen below rests on this unit, which comes from the resource file.
    ASSERT_EQ(yen->fUnit, 100);
    // 1234.56 yen round to 1235.00 with the yen's unit of 100.
    yen->fRate = 1;
    EXPECT_EQ(gWaehrungKartei->Convert(gWaehrungKartei->fEUR, yen, true, 123456), 123500);
    // Without the flag the unit is not applied, and the 56 hundredths remain.
    EXPECT_EQ(gWaehrungKartei->Convert(gWaehrungKartei->fEUR, yen, false, 123456), 123456);
    // Between two foreign currencies through the euro: 100 yen at 160 per
    // euro are 0.625 euro, at 1.25 dollars per euro 0.78125 dollars.
    yen->fRate = 160;
    dollar->fRate = 1.25;
    // 0.78125 dollars round to 78 cents. Without the flag the result still comes in whole cents,
    // and with it the dollar's own unit gives the same.
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(jpy, usd, false, 10000), 78);
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(jpy, usd, true, 10000), 78);

    // A conversion gives back every use it takes, of the native currencies
    // as of the others, also when one side is unknown.
    TWaehrung* const euro = gWaehrungKartei->fEUR;
    TWaehrung* const mark = gWaehrungKartei->fDEM;
    const int32_t usesBefore[] = {UsesOfCurrency(euro), UsesOfCurrency(mark), UsesOfCurrency(yen)};
    // Counts above 0 show that the register really knows both currencies. Without this, the
    // comparisons below could pass with 0 on both sides.
    EXPECT_GT(usesBefore[0], 0);
    EXPECT_GT(usesBefore[1], 0);
    gWaehrungKartei->ConvertByCode(kWaehrungEUR, jpy, true, 100);
    gWaehrungKartei->ConvertByCode(jpy, kWaehrungDEM, true, 100);
    gWaehrungKartei->ConvertByCode(kWaehrungDEM, kWaehrungEUR, false, 100);
    // The unknown code stands first here and second in the next call, so the side that was found
    // has to be given back in both orders.
    gWaehrungKartei->ConvertByCode(TextToWaehrungCode("QQQ"), kWaehrungDEM, true, 100);
    gWaehrungKartei->ConvertByCode(jpy, TextToWaehrungCode("QQQ"), true, 100);
    EXPECT_EQ(UsesOfCurrency(euro), usesBefore[0]);
    EXPECT_EQ(UsesOfCurrency(mark), usesBefore[1]);
    EXPECT_EQ(UsesOfCurrency(yen), usesBefore[2]);
    yen->Release();
    dollar->Release();
}

TEST_F(Currencies, EveryOtherBuiltInCodeIsACurrentIsoCode)
{
    const char* const path = "/usr/share/iso-codes/json/iso_4217.json";
    std::ifstream file(path);
    // The code list comes from a system package, so the test is skipped where that is not
    // installed.
    if (!file)
        GTEST_SKIP() << path << " is missing (Debian's iso-codes)";
    std::set<std::string> current;
    const nlohmann::json document = nlohmann::json::parse(file);
    for (const auto& entry : document.at("4217"))
        current.insert(entry["alpha_3"].get<std::string>());
    LoadCurrencyList();
    // The currencies the euro replaced are left out, as their codes need not be in the current
    // list any more.
    std::set<std::string> replaced;
    for (const auto& official : kOfficialRates)
        replaced.insert(official.code);
    int others = 0;
    for (TWaehrung* waehrung : ListedCurrencies()) {
        const std::string code = waehrung->GetCodeText();
        if (replaced.count(code) != 0)
            continue;
        EXPECT_EQ(current.count(code), 1u) << code << " is no current ISO 4217 code";
        // The unit is a number of cents to round to: 1, 10 or 100. The conversion script divides
        // 100 by it, so another value such as 7 would not give whole steps.
        EXPECT_TRUE(waehrung->fUnit == 1 || waehrung->fUnit == 10 || waehrung->fUnit == 100) << code;
        EXPECT_GT(waehrung->fRate, 0) << code;
        ++others;
    }
    // The euro is itself one of these, since it has no entry among the replaced currencies, so
    // more than one is asked for.
    EXPECT_GT(others, 1);
}

// Records of every kind go into one file, since a record left out must not stop those after it. A
// rate is read as far as it is a number: 0.83 Stand Januar gives 0.83. The two-digit year of
// 03.01.25 is taken as 2025.
TEST_F(Currencies, TheRateFileAddsItsRecords)
{
    // code, rate, rate date, name, short text, unit, flag; returns end records.
    WriteRates("USD\t1.0921\t02.01.2025\tUS-Dollar (Kurse)\t$\t1\tja\r"
               "CHF\t1,95583\t\tFranken\r"   // the rate stops at the comma: 1
               "SEK\t11.5\t\tKrone\t\t7\r"    // unit 7 is refused: left out
               "ZZ\t1.0\r"                    // no code: left out
               "NOK\tabc\r"                   // no number: left out
               "GBP\t0.83 Stand Januar\t03.01.25\r"
               "DKK\t7.45\t02.01.95583\r"   // a year no date holds: left out
               "\r");
    LoadCurrencyList();
    // Gathers every listed currency with a code, which FindByCode cannot do, as it returns a
    // single one.
    auto listed = [&](const char* code) {
        std::vector<TWaehrung*> found;
        for (TWaehrung* waehrung : ListedCurrencies())
            if (waehrung->GetCodeText() == code)
                found.push_back(waehrung);
        return found;
    };
    // The built-in dollar and the file's stand side by side.
    const auto dollars = listed("USD");
    // Guards the two indexes below.
    ASSERT_EQ(dollars.size(), 2u);
    // The order of two currencies with the same code is not relied on. The one from the file is
    // told by its date, as the built-in one has none.
    const TWaehrung* fromFile = dollars[0]->fRateDate != kNoDate ? dollars[0] : dollars[1];
    EXPECT_EQ(fromFile->fRate, 1.0921);
    EXPECT_EQ(fromFile->fRateDate, MakeDMYLong(2025, 1, 2));
    EXPECT_EQ(fromFile->fName, "US-Dollar (Kurse)");
    EXPECT_EQ(fromFile->fShortText, "$");
    EXPECT_TRUE(fromFile->fFlag);
    const auto francs = listed("CHF");
    ASSERT_EQ(francs.size(), 2u);
    // 1,95583 is written with a comma, but the file's numbers take a point, so reading ends after
    // the 1.
    EXPECT_TRUE(francs[0]->fRate == 1 || francs[1]->fRate == 1);
    // One entry means that the built-in currency is there and the file's record was left out.
    EXPECT_EQ(listed("SEK").size(), 1u);
    EXPECT_EQ(listed("NOK").size(), 1u);
    EXPECT_EQ(listed("DKK").size(), 1u);
    const auto pounds = listed("GBP");
    ASSERT_EQ(pounds.size(), 2u);
    EXPECT_TRUE(pounds[0]->fRate == 0.83 || pounds[1]->fRate == 0.83);
    // Either of the two may be the file's, so both are asked, here as for the rate above.
    EXPECT_TRUE(pounds[0]->fRateDate == MakeDMYLong(2025, 1, 3) || pounds[1]->fRateDate == MakeDMYLong(2025, 1, 3));
    // Sorted by code throughout.
    const auto all = ListedCurrencies();
    // Neighbours may be equal, because the file's currency stands beside the built-in one with the
    // same code.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1]->GetCode(), all[i]->GetCode());
}

TEST_F(Currencies, ARateFileThatCannotBeReadFailsTheLoadingAndAMissingOneDoesNot)
{
    // Loads once without any rate file to learn how many currencies are built in, and releases the
    // list so that the next load starts empty.
    const int32_t builtIn = [] {
        LoadCurrencyList();
        const auto count = static_cast<int32_t>(gWaehrungKartei->fCount);
        ReleaseCurrencyList();
        return count;
    }();
    // Only in the versioned folder: a rate file beside it is not read.
    std::filesystem::create_directories(RateFile().parent_path());
    // Writes to the folder above the versioned one. If this file were read, its USD record would
    // make the count one higher.
    std::ofstream(RateFile().parent_path().parent_path() / "Kurse.txt", std::ios::binary) << "USD\t1.1\r";
    LoadCurrencyList();
    EXPECT_EQ(static_cast<int32_t>(gWaehrungKartei->fCount), builtIn);
    ReleaseCurrencyList();
    // A folder in the rate file's place opens but does not read.
    std::filesystem::create_directories(RateFile());
    // Stays at 0 if loading raises nothing, so the check at the end then fails.
    TMAException failure{0, 0};
    try {
        LoadCurrencyList();
    } catch (...) {
        failure = CaughtFailure(std::current_exception());
    }
    EXPECT_EQ(failure.error, -36);
}

// Follows the uses of single currencies through finding, keeping and giving back. A use belongs to
// one object and not to its code, which shows when two currencies share a code.
TEST_F(Currencies, CurrenciesAreEntitiesWhoseUsesTheRegisterCounts)
{
    // The rate file repeats a built-in code: both currencies stay listed,
    // each with its own uses.
    WriteRates("USD\t1.2\r");
    LoadCurrencyList();
    const WaehrungCode usd = TextToWaehrungCode("USD");
    TWaehrung* euro = gWaehrungKartei->fEUR;
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->GetTypeCode(), kWaehrungKind);
    // A currency's id is its code as a number, so two currencies with the same code have the same
    // id as well.
    EXPECT_EQ(euro->GetID(), static_cast<int32_t>(kWaehrungEUR));
    EXPECT_EQ(UsesOfCurrency(euro), 2) << "the list's and the kept reference";
    // The lookup returns the listed object itself, not a copy, and adds a use to it, so the count
    // goes from 2 to 3 until it is given back.
    TWaehrung* found = gWaehrungKartei->FindByCode(kWaehrungEUR);
    EXPECT_EQ(found, euro);
    EXPECT_EQ(UsesOfCurrency(euro), 3);
    ReleaseEntity(found);
    EXPECT_EQ(UsesOfCurrency(euro), 2);

    std::vector<TWaehrung*> dollars;
    for (TWaehrung* waehrung : ListedCurrencies())
        if (waehrung->GetCode() == usd)
            dollars.push_back(waehrung);
    ASSERT_EQ(dollars.size(), 2u);
    TWaehrung* dollar = gWaehrungKartei->FindByCode(usd);
    // Which of the two the lookup returns is left open; the other one is worked out from the
    // answer.
    ASSERT_TRUE(dollar == dollars[0] || dollar == dollars[1]);
    TWaehrung* other = dollar == dollars[0] ? dollars[1] : dollars[0];
    // The list's use and the one from the lookup make 2; the other dollar has the list's alone.
    EXPECT_EQ(UsesOfCurrency(dollar), 2);
    EXPECT_EQ(UsesOfCurrency(other), 1);
    // Another use of the other one goes beside its own, not among the
    // first one's.
    other->Retain();
    ReleaseEntity(dollar);
    EXPECT_EQ(UsesOfCurrency(dollar), 1);
    EXPECT_EQ(UsesOfCurrency(other), 2);
    ReleaseEntity(other);
    EXPECT_EQ(UsesOfCurrency(other), 1);

    // The list as a list window reads it, through its prototype.
    const int32_t size = gWaehrungKartei->GetSize();
    EXPECT_EQ(size, static_cast<int32_t>(ListedCurrencies().size()));
    for (int32_t row : {1, size}) {
        std::string text;
        // Sets the row whose texts the list's GetColumnText gives next, so it has to be called
        // before it.
        gWaehrungKartei->EntityAt(row);
        gWaehrungKartei->GetColumnText(kWaehrungFieldName, 0, text);
        EXPECT_EQ(text, ListedCurrencies()[static_cast<std::size_t>(row - 1)]->fName) << row;
    }
    // GetEntity hands out the listed currency with a use added, which is given back after the
    // comparison.
    TEntity* first = gWaehrungKartei->GetEntity(1, 0);
    EXPECT_EQ(first, ListedCurrencies().front());
    ReleaseEntity(first);

    // The list object stays and is empty. The currency pointers taken above must not be used past
    // this point.
    ReleaseCurrencyList();
    EXPECT_EQ(gWaehrungKartei->GetSize(), 0);
    EXPECT_EQ(gUsedEntities->Lookup(kWaehrungKind, static_cast<int32_t>(usd), kStoredEntityTag), nullptr)
        << "no currency is live after the list let go";
}

// Does not load the list: the ids, titles and names do not depend on which currencies are listed,
// and the currency used is made here and belongs to no list.
TEST_F(Currencies, TitlesNamesAndWindowsOfTheCurrencies)
{
    EXPECT_EQ(gWaehrungKartei->GetListWindowID(), 3080);
    EXPECT_EQ(gWaehrungKartei->GetListWindowAltID(), 3081);
    EXPECT_TRUE(gWaehrungKartei->KeepsEntities());
    auto* waehrung = new TWaehrung();
    waehrung->InitWaehrung(TextToWaehrungCode("CHF"));
    waehrung->fName = "Schweizer Franken";
    EXPECT_EQ(waehrung->GetColumnCount(), 7);
    EXPECT_EQ(waehrung->GetStrListID(), 3070);
    EXPECT_EQ(waehrung->GetEditViewID(), 3071);
    EXPECT_EQ(waehrung->GetFileNo(), 0);
    struct Title {
        int16_t field;
        const char* text;
    };
    for (const Title& t : {Title{1, "Code"}, Title{2, "Kurs"}, Title{3, "Kursdatum"}, Title{7, "Merker"}}) {
        std::string text;
        waehrung->GetColumnTitle(t.field, text);
        EXPECT_EQ(text, t.text) << t.field;
    }
    std::string name;
    waehrung->GetDisplayName(name);
    EXPECT_EQ(name, "Schweizer Franken");
    // A currency marked as new is shown by its id instead of its name. For CHF, 0x43484600, that
    // is 1128809984.
    waehrung->SetNewTag(1);
    waehrung->GetDisplayName(name);
    // Resource texts are Mac Roman: 0x8A is the a umlaut.
    EXPECT_EQ(name, "Neue W\x8Ahrung " + std::to_string(static_cast<int32_t>(TextToWaehrungCode("CHF"))));
    // A copy takes every field, the code (the id) too.
    auto* copy = new TWaehrung();
    // Starts without a code, so the CHF found afterwards can only have come from CopyFrom.
    copy->InitWaehrung(kNoWaehrung);
    waehrung->fRate = 0.94;
    waehrung->fUnit = 10;
    waehrung->fRateDate = MakeDMYLong(2025, 2, 3);
    copy->CopyFrom(waehrung);
    EXPECT_EQ(copy->GetCodeText(), "CHF");
    EXPECT_EQ(copy->fName, "Schweizer Franken");
    EXPECT_EQ(copy->fRate, 0.94);
    EXPECT_EQ(copy->fUnit, 10);
    EXPECT_EQ(copy->fRateDate, MakeDMYLong(2025, 2, 3));
    ReleaseEntity(copy);
    ReleaseEntity(waehrung);
}

// Writes a currency into a record and reads it into an empty one. Two things do not come back as
// they went in: the name is cut to 51 characters, and the rate date is not carried.
TEST_F(Currencies, RecordImageRoundTripsAndCutsItsTexts)
{
    auto* waehrung = new TWaehrung();
    // The small letters become capitals, as the copy's USD shows below.
    waehrung->InitWaehrung(TextToWaehrungCode("usd"));
    waehrung->fName = std::string(60, 'n');
    waehrung->fShortText = "Dollar";
    waehrung->fRate = 1.0921;
    waehrung->fUnit = 10;
    waehrung->fFlag = true;
    waehrung->fRateDate = MakeDMYLong(2025, 1, 2);
    WaehrungRecord record;
    waehrung->WriteRecord(record.data());
    EXPECT_EQ(record[0], 0);
    // The length byte of the name: 51, though 60 letters were put in.
    EXPECT_EQ(record[6], 51);
    EXPECT_EQ(record[91], 0x80);
    auto* copy = new TWaehrung();
    copy->InitWaehrung(kNoWaehrung);
    copy->ReadRecord(record.data());
    EXPECT_EQ(copy->GetCodeText(), "USD");
    EXPECT_EQ(copy->fName, std::string(51, 'n'));
    EXPECT_EQ(copy->fShortText, "Dollar");
    EXPECT_EQ(copy->fRate, 1.0921);
    EXPECT_EQ(copy->fUnit, 10);
    EXPECT_TRUE(copy->fFlag);
    // The original had 2 January 2025; the copy has no date.
    EXPECT_EQ(copy->fRateDate, kNoDate);
    // A rate is shown with five decimals and a comma, so 1.0921 gets a zero at its end.
    EXPECT_EQ(ColumnOf(copy, kWaehrungFieldRate), "1,09210");
    EXPECT_EQ(ColumnOf(copy, kWaehrungFieldUnit), "10");
    waehrung->Release();
    copy->Release();
}

// A 'CURE' resource as the program's resource file holds one: the numbers
// big-endian, the flag in bit 0 of the last byte.
std::vector<uint8_t> CurrencyResource(const char* code, double rate, int16_t unit, bool flag, std::size_t size = 90)
{
    std::vector<uint8_t> data(size, 0);
    // A shorter record is returned with zeros alone, since the writes below reach up to byte 89.
    if (size < 90)
        return data;
    std::memcpy(data.data(), code, 3);
    data[4] = 3;
    std::memcpy(data.data() + 5, "Abc", 3);
    uint64_t bits = 0;
    // The rate's bits are copied into an integer, so that the shifts below can take the highest
    // byte first whatever the byte order of the machine. A rate of 1 is 0x3FF0000000000000 and
    // starts with the bytes 3F F0.
    std::memcpy(&bits, &rate, sizeof bits);
    for (int i = 0; i < 8; ++i)
        data[78 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // The high byte goes first: a unit of 10 is stored as 00 0A.
    data[86] = static_cast<uint8_t>(unit >> 8);
    data[87] = static_cast<uint8_t>(unit);
    data[89] = flag ? 1 : 0;
    return data;
}

// Loads the list from a resource file of the given currencies; the failure
// raised, 0 when none.
TMAException LoadFromResources(const std::vector<std::vector<uint8_t>>& currencies)
{
    std::vector<res::ResourceEntry> entries;
    // The resources get the ids 128, 129 and so on, in the order given.
    for (std::size_t i = 0; i < currencies.size(); ++i)
        entries.push_back({res::MakeResType("CURE"), static_cast<int16_t>(128 + i), std::nullopt, currencies[i]});
    const auto image = res::WriteResourceImage(entries, nullptr);
    // The image is opened on top of the program's file, so the load takes its currencies from
    // here. The case without a mark would not fail if those of the program's file were added.
    const int16_t file = image ? res::OpenResImage(*image) : -1;
    EXPECT_GT(file, 0);
    TMAException failure{0, 0};
    try {
        LoadCurrencyList();
    } catch (...) {
        // The failure is read inside the handler, where the current exception is still at hand,
        // and is returned, so the file is closed after a failed load as well.
        failure = CaughtFailure(std::current_exception());
    }
    res::CloseResFile(file);
    return failure;
}

TEST_F(Currencies, BuiltInRecordsAreBroughtToHostOrder)
{
    // The euro and the mark are the two currencies a list must have, so this is the smallest list
    // that loads. A rate of 1.95583 and a unit of 10 would come out quite different with their
    // bytes in the wrong order.
    const TMAException failure = LoadFromResources(
        {CurrencyResource("EUR", 1, 1, false), CurrencyResource("DEM", 1.95583, 10, true)});
    EXPECT_EQ(failure.error, 0);
    ASSERT_NE(gWaehrungKartei->fDEM, nullptr);
    EXPECT_EQ(gWaehrungKartei->fDEM->fRate, 1.95583);
    EXPECT_EQ(gWaehrungKartei->fDEM->fUnit, 10);
    EXPECT_TRUE(gWaehrungKartei->fDEM->fFlag);
    EXPECT_EQ(gWaehrungKartei->fDEM->fName, "Abc");
    EXPECT_FALSE(gWaehrungKartei->fEUR->fFlag);
}

TEST_F(Currencies, ListsWithoutTheEuroOrTheMarkOrWithABadRecordFail)
{
    // A list without the euro and one without the mark give the same error and message. A record
    // of 60 bytes instead of 90 is refused with another error and no message.
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> currencies;
        int32_t error;
        int32_t message;
    } cases[] = {
        {"no euro", {CurrencyResource("DEM", 1.95583, 1, false)}, -1, MakeMessageNumber(2015, -4)},
        {"no mark", {CurrencyResource("EUR", 1, 1, false)}, -1, MakeMessageNumber(2015, -4)},
        {"short record", {CurrencyResource("EUR", 1, 1, false), CurrencyResource("DEM", 1, 1, false, 60)}, -199, 0},
    };
    for (const auto& c : cases) {
        const TMAException failure = LoadFromResources(c.currencies);
        EXPECT_EQ(failure.error, c.error) << c.name;
        EXPECT_EQ(failure.message, c.message) << c.name;
        // Clears away what the failed load may have left, so that the next case starts from an
        // empty list.
        ReleaseCurrencyList();
    }
    // The program's resource file is current again afterwards.
    EXPECT_EQ(res::CurResFile(), fResourceFile);
}

// A code holds its three letters in the upper three bytes, above a zero byte: E, U and R are 45,
// 55 and 52. Small letters are raised to capitals, and a text that is not exactly three characters
// long gives kNoWaehrung.
TEST(CurrencyCodes, TextsAndCodes)
{
    EXPECT_EQ(TextToWaehrungCode("EUR"), 0x45555200u);
    EXPECT_EQ(TextToWaehrungCode("dem"), kWaehrungDEM);
    EXPECT_EQ(TextToWaehrungCode("e1r"), 0x45315200u); // not checked to be letters
    EXPECT_EQ(TextToWaehrungCode("EU"), kNoWaehrung);
    EXPECT_EQ(TextToWaehrungCode("EURO"), kNoWaehrung);
    EXPECT_EQ(WaehrungCodeToText(kWaehrungEUR), "EUR");
    EXPECT_EQ(WaehrungCodeToText(kNoWaehrung), "");
    InitUWaehrung();
    EXPECT_EQ(KursToStr(1.95583), "1,95583");
    // Five decimals are filled up with zeros, and thousands are not grouped.
    EXPECT_EQ(KursToStr(1936.27), "1936,27000");
}

} // namespace
