// One screen (640 x 480) of a multi-column list of 32,000 rows drawn, with
// single-line rows and with multi-line rows (one column wrapping, its rows
// fitted as they are drawn), and the list scrolled through screen by screen
// from top to bottom; beside a QTableView over a QStandardItemModel of the
// same texts, rendered into an image of the same size, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>
#include <string>

#include "OffscreenBenchmarkMain.h"
#include "UMCTextListView.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

namespace {

// Draws the same generated cell texts through TBenchList and through a QTableView, so that each
// pair of benchmarks does comparable work. CellText supplies both sides: the list asks for a cell
// when it needs one, while TableOfTexts fills its model beforehand. The benchmark argument picks
// single-line or multi-line rows, and the 640 x 480 target and column width of 160 are shared. One
// pair jumps about in the list, the other walks it from top to bottom. Lists come from MakeList
// and must be given back with Free.
constexpr int16_t kRows = kMaxListRows;
constexpr int kColumns = 4;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Rows and columns count from 1, and column 4 falls to the default case. Row 3 gives "3.03.2024",
// "Buchung 3", the long debit text ending in 21, and "39,00".
std::string CellText(int row, int column) {
    switch (column) {
    case 1: return std::to_string(row) + ".03.2024";
    case 2: return "Buchung " + std::to_string(row);
    case 3:
        return row % 3 == 0 ? "Lastschrift Stadtwerke, Abschlag Strom und Gas, Kundennummer " + std::to_string(row * 7)
                            : "Gutschrift " + std::to_string(row);
    default: return std::to_string(row * 13 % 100000) + ",00";
    }
}

class TBenchList : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TBenchList)
public:
    void GetCellText(GridCell cell, std::string& text) override { text = CellText(cell.v, cell.h); }
    // Column 3 is the one where every third row has a long text.
    bool ColumnWraps(int16_t column) override { return column == 3; }
};
MA_DEFINE_CLASS(TBenchList, TMultiColumnTextListView)

void StartWidgets() {
    // The static's initializer is the guard: the set-up runs on the first call and later calls
    // find it done.
    static const bool started = [] {
        ui::InitEventCore();
        ui::InitApplication();
        return true;
    }();
    (void)started;
}

TBenchList* MakeList(bool multiLine) {
    StartWidgets();
    auto* list = static_cast<TBenchList*>(NewObjectOfClass(&TBenchList::ClassRef()));
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    // The points take the vertical value first, hence height before width.
    list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{kHeight, kWidth}, kSizeFixed, kSizeFixed,
                                      style, kRows, 0, 0, 4, true, false, kColumns, kWidth / kColumns, true, false);
    // Stripes go with single-line rows only; TableOfTexts sets its alternating colours by the same
    // rule.
    list->fStripedRows = !multiLine;
    list->fMultiLineRows = multiLine;
    return list;
}

// The list draws in its own coordinates. Shifting the context up by top brings list position top
// to the bitmap's upper edge, and the clip shape has to be given in list coordinates too, from top
// to top + 480.
void DrawScreenAt(TBenchList* list, cg::Bitmap& bitmap, int32_t top) {
    cg::Context context(bitmap);
    context.TranslateCTM(0, static_cast<float>(-top));
    const cg::Shape screen(cg::Rect{{0, static_cast<float>(top)}, {kWidth, kHeight}});
    list->Draw(&context, &screen);
}

// Arg 0: single-line rows, 1: multi-line rows.
void DrawOneScreen(benchmark::State& state) {
    TBenchList* list = MakeList(state.range(0) != 0);
    cg::Bitmap bitmap(kWidth, kHeight);
    int32_t top = 0;
    for (auto _ : state) {
        DrawScreenAt(list, bitmap, top);
        // Read anew after each drawing, because fitting multi-line rows can change the total
        // length.
        const int32_t total = list->fRowHeights->fTotalLength;
        // The step is larger than a screen, so a forward jump shows no row area of the screen
        // before. The modulus keeps a full screen below top: with a total of 512,000, a top of
        // 506,816 goes on to 514,735 - 511,520 = 3,215. The total must be greater than kHeight.
        top = (top + 7919) % (total - kHeight);
    }
    list->Free();
}
BENCHMARK(DrawOneScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every screen from the top to the bottom of the list, as a scroll through
// it draws them; multi-line rows are fitted on the way.
void ScrollThrough(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new list for each pass, so that its rows are still unfitted and the fitting falls into
        // the measured time.
        TBenchList* list = MakeList(state.range(0) != 0);
        cg::Bitmap bitmap(kWidth, kHeight);
        state.ResumeTiming();
        // The bound is read on every step since the total may change while rows are fitted. A last
        // part smaller than a screen is not drawn: a total of 1,000 gives the tops 0 and 480.
        for (int32_t top = 0; top + kHeight <= list->fRowHeights->fTotalLength; top += kHeight)
            DrawScreenAt(list, bitmap, top);
        state.PauseTiming();
        list->Free();
        state.ResumeTiming();
    }
}
BENCHMARK(ScrollThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same texts in a table view of the toolkit we draw with.
struct TableOfTexts {
    // The model stands before the view so that it is destroyed after it; the view points to it.
    // The model owns the items put into it.
    QStandardItemModel model{kRows, kColumns};
    QTableView view;
    explicit TableOfTexts(bool wrap) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                model.setItem(r, c, new QStandardItem(QString::fromStdString(CellText(r + 1, c + 1))));
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        for (int c = 0; c < kColumns; ++c)
            view.setColumnWidth(c, kWidth / kColumns);
        view.setWordWrap(wrap);
        view.setAlternatingRowColors(!wrap);
        // Word wrap alone leaves the row heights as they are; the header has to size the rows to
        // their contents for wrapped lines to show.
        if (wrap)
            view.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
};

void QtTableDrawOneScreen(benchmark::State& state) {
    StartWidgets();
    TableOfTexts table(state.range(0) != 0);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = table.view.verticalScrollBar();
    int row = 0;
    for (auto _ : state) {
        table.view.scrollTo(table.model.index(row, 0), QAbstractItemView::PositionAtTop);
        QPainter painter(&image);
        table.view.render(&painter);
        // Stays at least 30 rows short of the end, so that rows follow the one scrolled to the
        // top.
        row = (row + 421) % (kRows - 30);
    }
    benchmark::DoNotOptimize(bar->value());
}
BENCHMARK(QtTableDrawOneScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void QtTableScrollThrough(benchmark::State& state) {
    StartWidgets();
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TableOfTexts>(state.range(0) != 0);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QScrollBar* bar = table->view.verticalScrollBar();
        state.ResumeTiming();
        // A table view scrolls by rows unless told otherwise, so a page step is a number of rows.
        // The minimum of 1 keeps the loop moving if the page step is 0.
        for (int value = bar->minimum(); value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
            bar->setValue(value);
            // The painter ends with each pass of the loop; an image can have only one active
            // painter at a time.
            QPainter painter(&image);
            table->view.render(&painter);
        }
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(QtTableScrollThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOffscreen(argc, argv);
}
