// Row lookups of a grid's run arrays: coordinate to row and the sum of a
// row range, over the largest row count a grid holds (row numbers are
// 16-bit), once with every row of one height and once with a new run every
// few rows. The probes walk down the rows as scrolling does, and jump
// across the grid as a click far away does.
#include <benchmark/benchmark.h>

#include <random>

#include "UGridView.h"

namespace {

constexpr int16_t kRows = TRunArray::kMaxItems;

TRunArray* MakeRows(bool manyRuns) {
    TRunArray* rows = NewRunArray();
    if (!manyRuns) {
        rows->InsertItems(1, kRows, 17);
        return rows;
    }
    std::mt19937 random(146);
    int16_t made = 0;
    while (made < kRows) {
        const auto count = static_cast<int16_t>(std::min<int32_t>(random() % 8 + 1, kRows - made));
        const auto height = static_cast<int16_t>(14 + (made / 3 % 2) * 6 + random() % 3);
        rows->InsertItems(static_cast<int16_t>(made + 1), count, height);
        made = static_cast<int16_t>(made + count);
    }
    return rows;
}

void ItemAtCoordinateWalking(benchmark::State& state) {
    TRunArray* rows = MakeRows(state.range(0) != 0);
    const int32_t total = rows->fTotalLength;
    int32_t c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rows->ItemAtCoordinate(c));
        c = (c + 13) % total;
    }
    rows->Free();
}
BENCHMARK(ItemAtCoordinateWalking)->Arg(0)->Arg(1);

void SumOfItemsWalking(benchmark::State& state) {
    TRunArray* rows = MakeRows(state.range(0) != 0);
    int16_t first = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rows->SumOfItems(first, 40));
        first = static_cast<int16_t>(first % (kRows - 40) + 1);
    }
    rows->Free();
}
BENCHMARK(SumOfItemsWalking)->Arg(0)->Arg(1);

void SumOfItemsJumping(benchmark::State& state) {
    TRunArray* rows = MakeRows(state.range(0) != 0);
    std::mt19937 random(8146);
    for (auto _ : state) {
        const auto first = static_cast<int16_t>(random() % (kRows - 40) + 1);
        benchmark::DoNotOptimize(rows->SumOfItems(first, 40));
    }
    rows->Free();
}
BENCHMARK(SumOfItemsJumping)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
