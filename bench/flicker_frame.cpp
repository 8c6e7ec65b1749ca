// One frame of the optical TAN challenge at scaling 100 (510 x 510 pixels),
// drawn through the drawing layer as the flicker view draws it: the five
// bars alone, and the whole picture (background, field, markers and bars);
// beside a bare QPainter filling the same five rectangles on an image of
// the same size, in the same run. At speed 3000 a frame lasts 1/600 s, the
// budget the counter "budget_share" compares each draw with.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <array>

#include "OffscreenBenchmarkMain.h"
#include "UHHDOpt.h"
#include "cg/Context.h"

namespace {

constexpr int kSide = 100 * kHHDOptFullSide / 100;
constexpr double kFrameBudgetSeconds = 1.0 / 600.0;

// Bars on and off in turn, so that every frame changes every bar.
FlickerFrame FrameAt(int64_t index)
{
    return FlickerFrame{(index & 1) != 0, static_cast<uint8_t>(index & 0x0F)};
}

// The share of the frame's time a draw takes: elapsed time over the budget
// of all iterations.
void ReportBudget(benchmark::State& state)
{
    state.counters["budget_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameBudgetSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FlickerBarsThroughCG(benchmark::State& state)
{
    cg::Bitmap bitmap(kSide, kSide);
    const FlickerPolygons shapes = MakeFlickerPolygons(false, kSide, kSide);
    {
        cg::Context context(bitmap);
        DrawFlickerField(context, shapes, kSide, kSide);
    }
    int64_t index = 0;
    for (auto _ : state) {
        cg::Context context(bitmap);
        DrawFlickerFrame(context, shapes, FrameAt(index++));
    }
    benchmark::DoNotOptimize(bitmap.PixelAt(kSide / 2, kSide / 2));
    ReportBudget(state);
}
BENCHMARK(BM_FlickerBarsThroughCG);

void BM_FlickerPictureThroughCG(benchmark::State& state)
{
    cg::Bitmap bitmap(kSide, kSide);
    const FlickerPolygons shapes = MakeFlickerPolygons(false, kSide, kSide);
    int64_t index = 0;
    for (auto _ : state) {
        cg::Context context(bitmap);
        DrawFlickerField(context, shapes, kSide, kSide);
        DrawFlickerFrame(context, shapes, FrameAt(index++));
    }
    benchmark::DoNotOptimize(bitmap.PixelAt(kSide / 2, kSide / 2));
    ReportBudget(state);
}
BENCHMARK(BM_FlickerPictureThroughCG);

void BM_FlickerBarsBareQPainter(benchmark::State& state)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const FlickerPolygons shapes = MakeFlickerPolygons(false, kSide, kSide);
    std::array<QPolygonF, 5> bars;
    const size_t barShapes[5] = {0, 2, 3, 4, 5};
    for (size_t bar = 0; bar < 5; ++bar)
        for (const cg::Point p : shapes[barShapes[bar]])
            bars[bar] << QPointF(p.x, p.y);
    int64_t index = 0;
    for (auto _ : state) {
        const FlickerFrame frame = FrameAt(index++);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setRenderHint(QPainter::Antialiasing);
        for (size_t bar = 0; bar < 5; ++bar) {
            const bool on = bar == 0 ? frame.clock : ((frame.bits >> (bar - 1)) & 1) != 0;
            painter.setBrush(on ? Qt::white : Qt::black);
            painter.drawPolygon(bars[bar]);
        }
    }
    benchmark::DoNotOptimize(image.pixel(kSide / 2, kSide / 2));
    ReportBudget(state);
}
BENCHMARK(BM_FlickerBarsBareQPainter);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksOffscreen(argc, argv); }
