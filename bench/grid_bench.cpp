// Row lookups of a grid's run arrays: coordinate to row and the sum of a
// row range, over the largest row count a grid holds (row numbers are
// 16-bit), once with every row of one height and once with a new run every
// few rows. The probes walk down the rows as scrolling does, and jump
// across the grid as a click far away does. Then one screen of a text grid
// of that many rows drawn.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "UGridView.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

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

// A text grid of many rows drawn one screen (640 x 480) at a time, the
// screens taken from the whole length of the grid.
class TNumberedGrid : public TTextGridView {
    MA_DECLARE_CLASS(TNumberedGrid)
public:
    void GetCellText(GridCell cell, std::string& text) override {
        text = "Buchung " + std::to_string(cell.v) + " / " + std::to_string(cell.h);
    }
};
MA_DEFINE_CLASS(TNumberedGrid, TTextGridView)

void DrawOneScreenOfATextGrid(benchmark::State& state) {
    ui::InitEventCore();
    ui::InitApplication();
    auto* grid = static_cast<TNumberedGrid*>(NewObjectOfClass(&TNumberedGrid::ClassRef()));
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    grid->InitTextGridView(nullptr, VPoint{}, VPoint{480, 640}, kSizeFixed, kSizeFixed, style, false, 0, 0, true, true,
                           160, 0, 4, kRows);
    const int32_t total = grid->fRowHeights->fTotalLength;
    cg::Bitmap bitmap(640, 480);
    int32_t top = 0;
    for (auto _ : state) {
        cg::Context context(bitmap);
        context.TranslateCTM(0, static_cast<float>(-top));
        const cg::Shape screen(cg::Rect{{0, static_cast<float>(top)}, {640, 480}});
        grid->Draw(&context, &screen);
        top = (top + 7919) % (total - 480);
    }
    grid->Free();
}
BENCHMARK(DrawOneScreenOfATextGrid);

} // namespace

BENCHMARK_MAIN();
