// Printing 1,500 rows with a header and a footer to PDF: a text grid of the
// framework through the header and footer print handler, beside a
// QTextDocument of the same rows printed with QPdfWriter, in the same run.
// The multi-line list of the toolkit is not used here: a plain text grid of
// the framework stands for it.
#include <benchmark/benchmark.h>

#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

#include <filesystem>
#include <string>

#include "UCarbonPrinting.h"
#include "UGridView.h"
#include "UHFPrintHandler.h"
#include "UMacApp.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "ui/Alerts.h"
#include "ui/Events.h"
#include "ui/PrintJob.h"

namespace {

constexpr int32_t kRows = 1500;

// Both benchmarks take their rows from here, so they print the same text. The amount repeats every
// 97 rows: row 100 gives 100 % 97 = 3 and so "-3,50 EUR".
std::string RowText(int32_t row) {
    return "Buchung " + std::to_string(row) + "\tLastschrift Stadtwerke\t-" + std::to_string(row % 97) + ",50 EUR";
}

// Keeps no texts: a cell's text is built from its row number whenever the grid asks for it, so
// that work falls into the timed printing. The column is ignored, as the grid is set up with a
// single one.
class TRowGrid : public TTextGridView {
    MA_DECLARE_CLASS(TRowGrid)
public:
    void GetCellText(GridCell cell, std::string& text) override { text = RowText(cell.v); }
};
MA_DEFINE_CLASS(TRowGrid, TTextGridView)

std::string PdfPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Each benchmark calls this first, and whichever runs first does the setup. The static local makes
// later calls do nothing, also when the library enters a benchmark function again with another
// iteration count.
void StartOnce() {
    static const bool started = [] {
        ui::InitEventCore();
        ui::InitApplication();
        RegisterFrameworkClasses();
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        InitUHFPrintHandler();
        return true;
    }();
    (void)started;
}

void HeaderFooterHandlerToPdf(benchmark::State& state) {
    StartOnce();
    auto* grid = static_cast<TRowGrid*>(NewObjectOfClass(&TRowGrid::ClassRef()));
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 10, black);
    grid->InitTextGridView(nullptr, VPoint{}, VPoint{480, 480}, kSizeFixed, kSizeFixed, style, false, 0, 0, true, true,
                           480, 0, 1, kRows);
    // The grid was set up 480 high; this makes it as tall as all its rows together.
    grid->Resize(480, grid->fRowHeights->fTotalLength, false);
    grid->AttachHIView();
    const int16_t none[6] = {-1, -1, -1, -1, -1, -1};
    THeaderFooterPrintHandler* handler =
        NewHeaderFooterPrintHandler(nullptr, grid, style, 72, 56, 72, 56, 0, none);
    handler->fTexts[kHeaderLeft] = "Umsatzliste";
    handler->fTexts[kHeaderRight] = "Seitenkopf";
    handler->fTexts[kFooterCenter] = "Fusszeile";
    const std::string path = PdfPath("zentavo-hf-bench.pdf");
    SetDefaultPdfOutputFile(path);
    for (auto _ : state) {
        // Paging is worked out anew in every pass and so is part of the measured time, as the
        // other benchmark also builds its document anew each time.
        handler->RecomputePages();
        // The handler is reused across passes, but each pass gets its own print command, which the
        // loop runs and must free.
        TCommand* print = handler->DoMenuCommand(kPrintOneCommand);
        print->DoIt();
        print->Free();
    }
    state.counters["pages"] = handler->GetLastPageNumber();
    SetDefaultPdfOutputFile("");
    grid->Free();
}
BENCHMARK(HeaderFooterHandlerToPdf)->Unit(benchmark::kMillisecond);

void TextDocumentToPdfWriter(benchmark::State& state) {
    StartOnce();
    QString text;
    // Built ahead of the loop, so making and converting the row texts is not timed here.
    for (int32_t row = 1; row <= kRows; ++row)
        text += QString::fromStdString(RowText(row)) + "\n";
    const QString path = QString::fromStdString(PdfPath("zentavo-qtextdocument-bench.pdf"));
    int pages = 0;
    for (auto _ : state) {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one device unit is one point.
        writer.setResolution(72);
        QTextDocument document;
        document.setPlainText(text);
        document.print(&writer);
        pages = document.pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(TextDocumentToPdfWriter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
