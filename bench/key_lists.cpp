// Type-select in a sorted list of 32,000 rows for a prefix near its end,
// typed as one burst of keys, beside QAbstractItemView::keyboardSearch of a
// QListView over the same texts; and showing an item list of 10,000 items
// (SetItemList: one row per item with the item's height).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <cstdio>
#include <string>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "UItemList.h"
#include "UKeyGridView.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

namespace {

constexpr int16_t kRows = kMaxListRows;
constexpr int kItems = 10000;
// Near the end of the sorted texts, and long enough to need every key.
const std::string kPrefix = "Eintrag 31907";

std::string RowText(int row) {
    char text[32];
    std::snprintf(text, sizeof text, "Eintrag %05d", row);
    return text;
}

class TBenchKeyList : public TKeyTextGridView {
    MA_DECLARE_CLASS(TBenchKeyList)
public:
    void GetCellText(GridCell cell, std::string& text) override { text = RowText(cell.v); }
};
MA_DEFINE_CLASS(TBenchKeyList, TKeyTextGridView)

void StartWidgets() {
    static const bool started = [] {
        ui::InitEventCore();
        ui::InitApplication();
        return true;
    }();
    (void)started;
}

TextStyle BenchStyle() {
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    return style;
}

void TypeSelectNearTheEnd(benchmark::State& state) {
    StartWidgets();
    auto* list = static_cast<TBenchKeyList*>(NewObjectOfClass(&TBenchKeyList::ClassRef()));
    list->InitKeyTextGridView(nullptr, nullptr, VPoint{}, VPoint{480, 640}, kSizeFixed, kSizeFixed, BenchStyle(),
                              kRows, 0, 0, 0, false, false, 1, 640, false, false, true);
    uint32_t when = 1000000;
    for (auto _ : state) {
        // A pause before the burst starts a new prefix.
        when += 10000;
        for (char c : kPrefix) {
            EventInfo event;
            event.what = 3;
            event.when = static_cast<int32_t>(++when);
            list->DoKeyCommand(c, 0, event);
        }
    }
    if (list->FirstSelectedRow() != 31907)
        state.SkipWithError("type-select landed on the wrong row");
    list->Free();
}
BENCHMARK(TypeSelectNearTheEnd)->Unit(benchmark::kMicrosecond);

void QtKeyboardSearchNearTheEnd(benchmark::State& state) {
    StartWidgets();
    QStringList texts;
    for (int row = 1; row <= kRows; ++row)
        texts << QString::fromStdString(RowText(row));
    QStringListModel model(texts);
    QListView view;
    view.setModel(&model);
    view.resize(640, 480);
    for (auto _ : state) {
        // keyboardSearch keeps its own burst of keys; clearing the selection
        // and searching the whole prefix at once is its fastest case.
        view.clearSelection();
        view.keyboardSearch(QString());
        view.keyboardSearch(QString::fromStdString(kPrefix));
    }
    if (view.currentIndex().row() != 31906)
        state.SkipWithError("keyboardSearch landed on the wrong row");
}
BENCHMARK(QtKeyboardSearchNearTheEnd)->Unit(benchmark::kMicrosecond);

void SetItemListOf10000(benchmark::State& state) {
    StartWidgets();
    auto* items = static_cast<TItemList*>(NewObjectOfClass(&TItemList::ClassRef()));
    items->InitItemList(false);
    for (int i = 1; i <= kItems; ++i) {
        auto* item = static_cast<TTextitem*>(NewObjectOfClass(&TTextitem::ClassRef()));
        item->InitTextItem(RowText(i), false, static_cast<int16_t>(14 + i % 5));
        items->Insert(item);
    }
    auto* view = static_cast<TItemListView*>(NewObjectOfClass(&TItemListView::ClassRef()));
    view->InitItemListView(nullptr, nullptr, VPoint{}, VPoint{480, 640}, BenchStyle(), 1, 640);
    for (auto _ : state)
        view->SetItemList(items, false);
    if (view->fRowCount != kItems)
        state.SkipWithError("not every item got its row");
    view->Free();
    items->FreeAll();
}
BENCHMARK(SetItemListOf10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOffscreen(argc, argv);
}
