// The German date and number texts of the toolkit over 100,000 values, as a
// long account book formats and reads them, beside the C library doing the
// same work (strftime, strptime, strtol) for scale. Dates and numbers come
// from a fixed seed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "UNumbers.h"

namespace {

// Times formatting and parsing of dates and parsing of grouped integers, each beside a C library
// call on the same values. Dates, DateTexts and NumberTexts each build their values once, on first
// use, and the benchmarks fetch them before their timed loops. DateTexts is made from Dates, so
// both hold the same days in the same order. Each iteration handles all 100,000 values, which is
// why the item counts are multiplied by kValues.
constexpr int kValues = 100000;

const std::vector<DMYLong>& Dates()
{
    static const std::vector<DMYLong> dates = [] {
        // Runs ahead of the date calls below; DateTexts gets it too, by way of Dates.
        InitUNumbers();
        std::mt19937 random(1012);
        // Day offsets from 1 January 1950; the largest, 40,000, reaches 8 July 2059.
        std::uniform_int_distribution<int> days(0, 40000);
        std::vector<DMYLong> out;
        out.reserve(kValues);
        for (int i = 0; i < kValues; ++i)
            out.push_back(AddToDate(days(random), 0, 0, MakeDMYLong(1950, 1, 1), false));
        return out;
    }();
    return dates;
}

const std::vector<std::string>& DateTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const DMYLong date : Dates())
            out.push_back(DateToString(date));
        return out;
    }();
    return texts;
}

const std::vector<std::string>& NumberTexts()
{
    static const std::vector<std::string> texts = [] {
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> values(-5000000, 5000000);
        // Groups the thousands, so the texts carry separators, as in "-1.234.567".
        const auto formatter = CreateNumberFormatter("#,##0");
        std::vector<std::string> out;
        for (int i = 0; i < kValues; ++i)
            out.push_back(IntegerToFormattedString(values(random), formatter.get()));
        return out;
    }();
    return texts;
}

void DateToStringBench(benchmark::State& state)
{
    const auto& dates = Dates();
    for (auto _ : state)
        for (const DMYLong date : dates)
            benchmark::DoNotOptimize(DateToString(date));
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(DateToStringBench)->Unit(benchmark::kMillisecond);

void StrftimeBench(benchmark::State& state)
{
    const auto& dates = Dates();
    for (auto _ : state)
        for (const DMYLong date : dates) {
            std::tm parts{};
            // A DMYLong holds the year above bit 16, the month in the next byte and the day in the
            // lowest. 30 June 2024 is 0x07E8061E. std::tm counts years from 1900 and months from
            // 0, so it becomes 124, 5 and 30.
            parts.tm_year = (date >> 16) - 1900;
            parts.tm_mon = ((date >> 8) & 0xFF) - 1;
            parts.tm_mday = date & 0xFF;
            // A text such as "30.06.2024" needs 11 bytes with its closing zero.
            char text[16];
            benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%d.%m.%Y", &parts));
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(StrftimeBench)->Unit(benchmark::kMillisecond);

void StringToDateBench(benchmark::State& state)
{
    const auto& texts = DateTexts();
    for (auto _ : state)
        for (const std::string& text : texts) {
            DMYLong date = 0;
            benchmark::DoNotOptimize(StringToDate(text, date));
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(StringToDateBench)->Unit(benchmark::kMillisecond);

void StrptimeBench(benchmark::State& state)
{
    const auto& texts = DateTexts();
    for (auto _ : state)
        for (const std::string& text : texts) {
            // Cleared for every text, since strptime sets only the fields its format yields.
            std::tm parts{};
            benchmark::DoNotOptimize(strptime(text.c_str(), "%d.%m.%Y", &parts));
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(StrptimeBench)->Unit(benchmark::kMillisecond);

void FormattedStringToIntegerBench(benchmark::State& state)
{
    const auto& texts = NumberTexts();
    // The same pattern that NumberTexts writes with, made once outside the timed loop.
    const auto formatter = CreateNumberFormatter("#,##0");
    for (auto _ : state)
        for (const std::string& text : texts) {
            int32_t value = 0;
            benchmark::DoNotOptimize(FormattedStringToInteger(text, formatter.get(), value));
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(FormattedStringToIntegerBench)->Unit(benchmark::kMillisecond);

// strtol knows no grouping: it reads the same values written without it.
void StrtolBench(benchmark::State& state)
{
    std::vector<std::string> plain;
    // Taken by value: the separators are removed from a copy, and the shared texts stay as the
    // other benchmark needs them.
    for (std::string text : NumberTexts()) {
        // Turns "-1.234.567" into "-1234567"; with the dots left in, strtol would stop at the
        // first one and return -1.
        std::erase(text, '.');
        plain.push_back(text);
    }
    for (auto _ : state)
        for (const std::string& text : plain)
            benchmark::DoNotOptimize(std::strtol(text.c_str(), nullptr, 10));
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(StrtolBench)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
