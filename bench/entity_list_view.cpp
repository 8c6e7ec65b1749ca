// Opening an entity list view over 32,000 records (its stored layout
// loaded, its rows counted, its first screen drawn through the list's
// prototype record) and scrolling it screen by screen to the end; beside a
// QTableView over a QAbstractTableModel that answers the same texts from
// the same records, rendered into an image of the same size.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "UEntityView.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

namespace {

constexpr int32_t kRecords = kMaxListRows;
constexpr int kColumns = 4;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct BenchRecord {
    int32_t id;
    int32_t day;
    int32_t cents;
};

// Built on the first call and the same in every run, so both views draw equal texts. The vector is
// not changed afterwards.
std::vector<BenchRecord>& Records() {
    static std::vector<BenchRecord> records = [] {
        std::vector<BenchRecord> made;
        made.reserve(kRecords);
        // Days run from 1 to 28, valid in any month. The product stays below 254 million, within
        // int32_t, and the remainder keeps amounts under 10000,00.
        for (int32_t i = 0; i < kRecords; ++i)
            made.push_back({i + 1, i % 28 + 1, (i * 7919) % 1000000});
        return made;
    }();
    return records;
}

// The one source of texts for both views. Fields count from 1, and any number other than 1 to 3
// gives the amount.
std::string FieldText(const BenchRecord& record, int field) {
    switch (field) {
    case 1: return std::to_string(record.day) + ".03.2024";
    case 2: return "Buchung " + std::to_string(record.id);
    case 3: return record.id % 3 == 0 ? "Lastschrift Stadtwerke Abschlag" : "Gutschrift " + std::to_string(record.id);
    // Adding 100 and cutting the first digit keeps two places after the comma: 7919 cents give
    // "79" and "119" without its 1, so "79,19"; 5 cents give "0,05".
    default: return std::to_string(record.cents / 100) + "," + std::to_string(record.cents % 100 + 100).substr(1);
    }
}

// The list of the benchmark: its records in memory, one prototype that
// holds the row being drawn.
struct BenchList {
    BenchRecord prototype{};
    int32_t prototypeIndex = 0;
    TEntityTextGridView* view = nullptr;
};
// A BenchList is no TEntityList. Its address travels through the view as an opaque handle and is
// cast back here, so this works only while the list is reached through the model and not
// dereferenced as a real TEntityList.
BenchList* AsBench(TEntityList* list) { return reinterpret_cast<BenchList*>(list); }

// Stands between the view and the records. A row's text takes two steps: SetPrototype copies the
// record into the list, then GetColumnText formats a field of that copy. There are no entity
// objects, so the calls for editing, saving and windows do nothing or answer null, false or 0.
class BenchModel : public EntityViewModel {
public:
    void Retain(TEntity*) override {}
    void Release(TEntity*) override {}
    bool HasEditView(TEntity*) override { return false; }
    void SetEditView(TEntity*, TView*) override {}
    void ClearEditView(TEntity*) override {}
    void OpenEditWindow(TEntity*) override {}
    bool IsReadOnly(TEntity*) override { return false; }
    bool IsNew(TEntity*) override { return false; }
    bool IsModified(TEntity*) override { return false; }
    void ReadFromView(TEntity*) override {}
    void GetDisplayName(TEntity*, std::string& name) override { name.clear(); }
    void CheckViewInput(TEntity*, std::string& remarks, bool& hasErrors) override {
        remarks.clear();
        hasErrors = false;
    }
    void PrepareNew(TEntity*) override {}
    void* NewRecordBuffer(TEntity*) override { return nullptr; }
    void DisposeRecordBuffer(TEntity*, void*) override {}
    int32_t RecordBufferLength(TEntity*, const void*) override { return 0; }
    void WriteRecord(TEntity*, void*) override {}
    void ReadRecord(TEntity*, const void*) override {}
    void Save(TEntity*, void*, bool) override {}
    void UnlockRecord(TEntity*) override {}
    void Delete(TEntity*) override {}
    TEntityList* GetOwnerList(TEntity*) override { return nullptr; }
    void SetOwnerList(TEntity*, TEntityList*) override {}
    int32_t GetSize(TEntityList*) override { return kRecords; }
    int32_t IdentityIndexOf(TEntityList*, TEntity*) override { return 0; }
    TEntity* GetEntity(TEntityList*, int32_t) override { return nullptr; }
    bool IsListReadOnly(TEntityList*) override { return false; }
    // Must equal the listKind that BenchLayouts puts into its display and column records.
    uint32_t GetListTypeCode(TEntityList*) override { return 0x4B4E5441; } // 'KNTA'
    // Adds only the rows the view still lacks, so a repeated call changes nothing. The cast holds
    // because the difference is at most kRecords, 32,000, and an int16_t reaches 32,767.
    void UpdateViewRowCount(TEntityList* list) override {
        TEntityTextGridView* view = AsBench(list)->view;
        if (view && view->fRowCount < kRecords)
            view->InsertRowsLast(static_cast<int16_t>(kRecords - view->fRowCount));
    }
    TEntity* CreateEntity(TEntityList*) override { return nullptr; }
    bool HoldsEntities(TEntityList*) override { return true; }
    void EntityAdded(TEntityList*, TEntity*, bool) override {}
    bool IsLastRegistered(TEntity*) override { return false; }
    void OpenListWindow(TEntityList*) override {}
    void SelectInListView(TEntityList*, int32_t) override {}
    bool IsDatabaseReadOnly() override { return false; }
    void UnregisterWindow(TView*) override {}
    uint32_t GetSaveOption() override { return kEntitySaveAsk; }
    TEntityTextGridView* GetListView(TEntityList* list) override { return AsBench(list)->view; }
    void ClearListView(TEntityList* list) override { AsBench(list)->view = nullptr; }
    void FreeList(TEntityList*) override {}
    // The prototype goes out as an opaque handle too: it is a BenchRecord, not a TEntity.
    TEntity* GetPrototype(TEntityList* list) override { return reinterpret_cast<TEntity*>(&AsBench(list)->prototype); }
    int32_t GetPrototypeIndex(TEntityList* list) override { return AsBench(list)->prototypeIndex; }
    // Indexes count from 1, so index 1 loads Records()[0]. An index outside the list is
    // remembered, but the record loaded before stays in place.
    void SetPrototype(TEntityList* list, int32_t index) override {
        BenchList& bench = *AsBench(list);
        bench.prototypeIndex = index;
        if (index >= 1 && index <= kRecords)
            bench.prototype = Records()[static_cast<size_t>(index - 1)];
    }
    // Resets the index alone; the record keeps its last contents until the next SetPrototype.
    void ClearPrototypeIndex(TEntityList* list) override { AsBench(list)->prototypeIndex = 0; }
    // Answers for the record loaded last, whichever row the caller has in mind, so SetPrototype
    // must come first.
    void GetColumnText(TEntityList* list, int16_t field, int16_t, std::string& text) override {
        text = FieldText(AsBench(list)->prototype, field);
    }
    int16_t GetColumnCount(TEntityList*) override { return kColumns; }
    // Column ids and field numbers are the same here: BenchLayouts numbers its columns 1 to 4, as
    // FieldText does its fields.
    int16_t MapFieldNo(TEntityList*, int16_t field) override { return field; }
    void BeforeRowReads(TEntityList*) override {}
    void AfterRowReads(TEntityList*) override {}
    TEntity* ReadEntityAt(TEntityList*, int32_t, int16_t) override { return nullptr; }
    void LoadEntities(TEntityList*) override {}
    KeyDescription GetKeyDescription(TEntityList*) override { return {}; }
    void SetKeyDescription(TEntityList*, const KeyDescription&) override {}
    int32_t IndexOf(TEntityList*, TEntity*) override { return 0; }
    void WriteToXML(TEntity*, TXMLWriter*) override {}
    TMAObject* AsObject(TEntity*) override { return nullptr; }
};

// The stored layout of the list: one display record and four columns, read
// by key as the application database gives them.
class BenchLayouts : public EntityListDatabase {
public:
    BenchLayouts() {
        display.listKind = 0x4B4E5441;
        const char font[] = "DejaVu Sans";
        // The font name is stored with its length in the first byte and no terminator. sizeof
        // counts the terminator, so "DejaVu Sans" gives 12 - 1 = 11.
        display.fontName[0] = sizeof font - 1;
        std::memcpy(display.fontName + 1, font, sizeof font - 1);
        display.fontSize = 12;
        display.options = kListStripedRowsBit;
        // The columns are added in ascending position, the order in which SearchGreaterEqual hands
        // them out. Each is 640 / 4 = 160 wide, so together they fill the view.
        for (int16_t i = 1; i <= kColumns; ++i) {
            ListColumnRecord column;
            column.listKind = display.listKind;
            column.position = i;
            column.columnID = i;
            column.width = kWidth / kColumns;
            column.justification = i == kColumns ? -1 : 0;
            columns.push_back(column);
        }
    }
    bool IsReadOnly() override { return true; }
    // Gives the display record whatever file or key is asked for. The caller's buffer must have
    // room for a whole ListDisplaySettingsRecord.
    bool ReadRecord(int16_t, const KeyDescription&, void* record) override {
        std::memcpy(record, &display, sizeof display);
        return true;
    }
    // Ignores the start key and offers every column from the first on, until the test returns
    // false.
    void SearchGreaterEqual(int16_t, const KeyDescription&, const void*, RecordTest test, void* context) override {
        for (const ListColumnRecord& column : columns)
            if (!test(&column, context))
                return;
    }
    void RewriteRecord(int16_t, const KeyDescription&, const void*) override {}
    void AddRecord(int16_t, const void*) override {}
    void DeleteRecordsByKey(int16_t, const KeyDescription&, const void*) override {}
    void EachWindow(ViewProc, void*) override {}

    ListDisplaySettingsRecord display;
    std::vector<ListColumnRecord> columns;
};

// Each benchmark calls this first, and only the first call does the work. Model and layouts are
// static because the setters receive their addresses, which must stay valid while views use them.
void Start() {
    static const bool started = [] {
        ui::InitEventCore();
        ui::InitApplication();
        static BenchModel model;
        static BenchLayouts layouts;
        SetEntityViewModel(&model);
        SetEntityListDatabase(&layouts);
        return true;
    }();
    (void)started;
}

void DrawScreenAt(TEntityTextGridView* view, cg::Bitmap& bitmap, int32_t top) {
    cg::Context context(bitmap);
    context.TranslateCTM(0, static_cast<float>(-top));
    const cg::Shape screen(cg::Rect{{0, static_cast<float>(top)}, {kWidth, kHeight}});
    view->Draw(&context, &screen);
}

// A list view as a list window opens it: layout, rows, first screen.
TEntityTextGridView* OpenView(BenchList& list, cg::Bitmap& bitmap) {
    auto* view = static_cast<TEntityTextGridView*>(NewObjectOfClass(&TEntityTextGridView::ClassRef()));
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    view->InitEntityTextGridView(nullptr, nullptr, VPoint{}, VPoint{kHeight, kWidth}, kSizeFixed, kSizeFixed, style,
                                 0, 0, 0, 2, 100, true, false, false);
    view->Opening();
    // The model finds the view through this pointer, so it has to be set before the row count is
    // updated; with null there, UpdateViewRowCount would insert nothing and the first screen would
    // have no rows.
    list.view = view;
    view->SetEntityList(reinterpret_cast<TEntityList*>(&list), false);
    GetEntityViewModel()->UpdateViewRowCount(reinterpret_cast<TEntityList*>(&list));
    DrawScreenAt(view, bitmap, 0);
    return view;
}

// Measures from creating the view to its first drawn screen. The bitmap is made once outside the
// loop, and the view is freed with the clock stopped.
void OpenListView(benchmark::State& state) {
    Start();
    cg::Bitmap bitmap(kWidth, kHeight);
    for (auto _ : state) {
        // Declared inside the loop but ahead of the view, so each pass starts with an empty
        // prototype and the list is still alive when the view is freed.
        BenchList list;
        TEntityTextGridView* view = OpenView(list, bitmap);
        state.PauseTiming();
        view->Free();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenListView)->Unit(benchmark::kMillisecond);

void ScrollListViewToTheEnd(benchmark::State& state) {
    Start();
    cg::Bitmap bitmap(kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        BenchList list;
        TEntityTextGridView* view = OpenView(list, bitmap);
        state.ResumeTiming();
        // Starts with the second screen, since OpenView has drawn the first while the clock was
        // stopped. Only full screens are drawn: with a total length of 1000, top 480 is drawn (480
        // + 480 = 960) and top 960 ends the loop.
        for (int32_t top = kHeight; top + kHeight <= view->fRowHeights->fTotalLength; top += kHeight)
            DrawScreenAt(view, bitmap, top);
        state.PauseTiming();
        view->Free();
        state.ResumeTiming();
    }
}
// One pass already walks the whole list, so the count is fixed at one instead of being left to the
// library.
BENCHMARK(ScrollListViewToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same records behind a table model of the toolkit we draw with.
class RecordTableModel : public QAbstractTableModel {
public:
    // A table has no child rows, so by Qt's convention a valid parent gets 0, here and in
    // columnCount.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kRecords; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Qt also asks for fonts, colours, alignment and more; an empty QVariant leaves those to
        // the view's defaults.
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Qt counts columns from 0 and FieldText counts fields from 1. The conversion to QString
        // is part of what the Qt runs measure.
        return QString::fromStdString(FieldText(Records()[static_cast<size_t>(index.row())], index.column() + 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        return QStringLiteral("Feld %1").arg(section + 1);
    }
};

// The model is declared ahead of the view, so it is destroyed after it and the view does not
// outlive the model it points to.
struct RecordTable {
    RecordTableModel model;
    QTableView view;
    RecordTable() {
        view.setModel(&model);
        view.resize(kWidth, kHeight);
        view.verticalHeader()->hide();
        for (int c = 0; c < kColumns; ++c)
            view.setColumnWidth(c, kWidth / kColumns);
        // Matches the striped rows that BenchLayouts asks for in the list view.
        view.setAlternatingRowColors(true);
    }
};

// The counterpart of OpenListView: building the table and rendering it once are measured,
// destroying it is not. The widget is not shown; render paints it straight into the image.
void QtTableOpen(benchmark::State& state) {
    Start();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto table = std::make_unique<RecordTable>();
        QPainter painter(&image);
        table->view.render(&painter);
        // Ends painting while the clock still runs, so all drawing work is counted.
        painter.end();
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(QtTableOpen)->Unit(benchmark::kMillisecond);

void QtTableScrollToTheEnd(benchmark::State& state) {
    Start();
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<RecordTable>();
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QScrollBar* bar = table->view.verticalScrollBar();
        state.ResumeTiming();
        // Starts at the minimum, so the first screen is drawn within the measured time. The
        // maximum and the page step are read anew in each pass and follow any change that
        // rendering brings. The step is at least 1, so a page step of 0 cannot keep the loop in
        // place.
        for (int value = bar->minimum(); value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
            bar->setValue(value);
            QPainter painter(&image);
            table->view.render(&painter);
        }
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(QtTableScrollToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOffscreen(argc, argv);
}
