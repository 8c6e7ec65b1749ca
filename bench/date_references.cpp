// The search for a date named in a purpose text: a purpose whose date the
// first shapes already write, one whose date only a late shape writes (the
// year alone, five days back), and one without a date, where every rule
// of the search's range is formatted and looked for. Each rule costs one
// date formatting and a substring search; the last case shows the whole
// range, the bound on what one booking can cost.
#include <benchmark/benchmark.h>

#include <string>

#include "AbgleichTestEintrag.h"

namespace {

using namespace abgleichtest;

struct Case {
    const char* text;
    const char* second;
    DMYLong date;
    DMYLong secondDate;
    int16_t code;
};

const Case kCases[] = {
    {"MIETE 03/2024 WOHNUNG 3", "MIETE 02/2024 WOHNUNG 3", MakeDMYLong(2024, 4, 1), MakeDMYLong(2024, 3, 1), 1},
    {"BEITRAG 2024 MITGLIED", "BEITRAG 2024 MITGLIED", MakeDMYLong(2025, 1, 3), MakeDMYLong(2024, 12, 3), 3},
    {"MIETE WOHNUNG 3 HAUSVERWALTUNG", "MIETE WOHNUNG 3 HAUSVERWALTUNG", MakeDMYLong(2024, 4, 1),
     MakeDMYLong(2024, 3, 1), 1},
};

void FindDateReference(benchmark::State& state)
{
    static const bool started = InitUNumbers();
    (void)started;
    const Case& c = kCases[state.range(0)];
    TAbgleichHelper helper;
    helper.InitAbgleichHelper();
    TestEintrag second = Buchung(2, -10, c.secondDate);
    second.zweck = c.second;
    for (auto _ : state) {
        Datumsbezug reference{};
        benchmark::DoNotOptimize(helper.FindDateReference(c.text, c.code, nullptr, &second, reference, c.date));
    }
    helper.ClearTextCaches();
}
BENCHMARK(FindDateReference)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
