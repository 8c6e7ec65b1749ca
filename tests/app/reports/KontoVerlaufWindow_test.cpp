// The balance history's window as the command opens it, from the program's
// resources: the rows grabbed on screen, red only where a difference row
// writes its text, and the printout read back with pdftotext: the rows in
// order, the header and the page number on every page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "../../framework/AlertWindowSupport.h"
#include "../../model/store/EntityUnitStart.h"
#include "../../support/ProgramOutput.h"
#include "ReportScreenTestSupport.h"
#include "UApplication.h"
#include "UDateValueChartView.h"
#include "UEigenkonto.h"
#include "UKontoverlauf.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "TestFiles.h"
#include "resources/MemoryManager.h"
#include "ui/FileDialogs.h"

namespace konto_verlauf_window_test {

namespace fs = std::filesystem;

class KontoVerlaufWindow : public ReportScreenTest {
protected:
    void SetUp() override
    {
        ReportScreenTest::SetUp();
        // The window's popup menus are the program's: its resource file is
        // current while the test runs, whichever suite ran before.
        static const int16_t appFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        fResources = res::CurResFile();
        res::UseResFile(appFile);
        entitytest::StartEntityUnit();
        // Dates and amounts are written by the program's formatters.
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUDateValueChartView();
        InitUKontoverlauf();
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(100, nullptr);
        fAccount->SetBezeichnung("Giro");
    }
    void TearDown() override
    {
        if (fWindow != nullptr)
            fWindow->Close();
        ReleaseEntity(fAccount);
        SetTodayForTesting({});
        res::UseResFile(fResources);
        ReportScreenTest::TearDown();
    }

    // Opens the window with `count` entry rows ("Miete 01" ...), one a day
    // from 1 March, and the closing row; row `difference` (when not 0) is a
    // difference row.
    TItemListView* Open(int count, int difference)
    {
        auto* rows = new TKontoVerlaufItemList();
        rows->InitKontoVerlaufItemList();
        for (int i = 1; i <= count; ++i) {
            auto* item = new TKontoVerlaufItem();
            const std::string text = (i < 10 ? "Miete 0" : "Miete ") + std::to_string(i);
            const DMYLong day = AddToDate(i - 1, 0, 0, MakeDMYLong(2024, 3, 1), false);
            item->InitKontoVerlaufItem(fAccount, nullptr, false, kVerlaufEintrag, text, day, day, kWaehrungEUR);
            item->fBetrag = -1000 * i;
            if (i == difference)
                item->fState = kVerlaufSaldoDifferenz;
            rows->TList::InsertLast(item);
        }
        auto* closing = new TKontoVerlaufItem();
        closing->InitKontoVerlaufItem(nullptr, nullptr, false, kVerlaufSchluss, "Endsaldo", MakeDMYLong(2024, 3, 31),
                                      MakeDMYLong(2024, 3, 31), kWaehrungEUR);
        rows->TList::InsertLast(closing);
        OpenRowsWindow(kKontoVerlaufWindow, rows, MakeDMYLong(2024, 3, 1), MakeDMYLong(2024, 3, 31),
                       kKontoVerlaufDruckTexte, [](TWindow*) {});
        fWindow = FindFrameworkWindow(ui::FrontWindow());
        return fWindow != nullptr ? dynamic_cast<TItemListView*>(fWindow->FindSubView(ui::FourCC("ITEM"))) : nullptr;
    }

    TEigenkonto* fAccount = nullptr;
    TWindow* fWindow = nullptr;
    int16_t fResources = 0;
};

TEST_F(KontoVerlaufWindow, RedPixelsOnlyInTheDifferenceRow)
{
    TItemListView* list = Open(6, 3);
    ASSERT_NE(list, nullptr);
    const QImage grab = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(grab, "kontoverlauf.png");
    // The rows' rectangles in the window's picture.
    const VPoint origin = list->VPointToWindow(VPoint{});
    int top3 = origin.v, bottom3 = origin.v;
    for (int16_t row = 1; row <= 3; ++row) {
        top3 = bottom3;
        bottom3 += list->GetRowHeight(row);
    }
    const double scale = static_cast<double>(grab.height()) / fWindow->fSize.v;
    int inRow = 0, outside = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            if (c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80) {
                const double v = y / scale;
                if (v >= top3 && v < bottom3)
                    ++inRow;
                else if (v >= origin.v && v < origin.v + list->fSize.v)
                    ++outside;
            }
        }
    EXPECT_GT(inRow, 10) << "the difference row writes in red";
    EXPECT_EQ(outside, 0) << "no other row does";
    // The rows as a person reads them.
    const std::optional<std::string> read = ReadByOcr(SaveArtefact(grab, "kontoverlauf-large.png"));
    if (!read) {
        std::printf("tesseract with its German data is not installed: the window is not read back\n");
        return;
    }
    for (const char* text : {"Miete 03", "-30,00", "Endsaldo"})
        EXPECT_NE(read->find(text), std::string::npos) << text << "\n" << *read;
}

TEST_F(KontoVerlaufWindow, ThePrintoutHasTheRowsInOrderAndTheHeaderOnEveryPage)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    TItemListView* list = Open(60, 0);
    ASSERT_NE(list, nullptr);
    auto* handler = dynamic_cast<TStdPrintHandler*>(list->fPrintHandler);
    ASSERT_NE(handler, nullptr);
    const fs::path pdf = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / "kontoverlauf.pdf";
    ASSERT_TRUE(PrintToPdf(handler, pdf));
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + pdf.string() + "'");
    const int pages = std::atoi(info.c_str() + info.find("Pages:") + 6);
    ASSERT_GE(pages, 2) << info;
    const std::string header = res::GetIndString(kKontoVerlaufDruckTexte, 1);
    std::string all;
    for (int page = 1; page <= pages; ++page) {
        const std::string n = std::to_string(page);
        const std::string text =
            OutputOf("/usr/bin/pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -");
        EXPECT_NE(text.find(header), std::string::npos) << page << "\n" << text;
        EXPECT_NE(text.find("Seite " + n), std::string::npos) << page << "\n" << text;
        all += text;
    }
    size_t at = 0;
    for (int i = 1; i <= 60; ++i) {
        const std::string text = (i < 10 ? "Miete 0" : "Miete ") + std::to_string(i);
        const size_t found = all.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << "\n" << all;
        at = found;
    }
    EXPECT_NE(all.find("Endsaldo", at), std::string::npos) << "the closing row last";
}

// The window's export button: the file chosen in the save dialog holds the
// export text of every row in order, byte for byte, read back from disk.
TEST_F(KontoVerlaufWindow, TheExportButtonWritesEveryRowsExportTextToTheChosenFile)
{
    TItemListView* list = Open(3, 2);
    ASSERT_NE(list, nullptr);
    testfiles::TempFolder folder;
    const std::string path = folder.File("Kontoverlauf.txt");
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        return int32_t(0);
    });
    TView* panel = fWindow->FindSubView(ui::FourCC("dlog"));
    TView* button = fWindow->FindSubView(ui::FourCC("expa"));
    ASSERT_TRUE(panel && button);
    panel->DoEvent(button, 3);
    static_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    ui::SetPutFileHook(nullptr);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mm::Handle expected = mm::NewHandle(0);
    for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i)
        list->fItemList->ItemAt(i)->GetExportText(expected);
    const std::string rows(*expected, static_cast<size_t>(mm::GetHandleSize(expected)));
    mm::DisposeHandle(expected);
    EXPECT_EQ(written, rows);
    // The difference row: three empty fields and its first text line; an
    // entry row without its entry: its text lines, each with a blank.
    EXPECT_NE(written.find("Giro\t02.03.2024\t02.03.2024\t-20,00\t\t\t\tMiete 02\r"), std::string::npos) << written;
    EXPECT_NE(written.find("Giro\t01.03.2024\t01.03.2024\t-10,00\t\t\t\tMiete 01 "), std::string::npos) << written;
}

} // namespace konto_verlauf_window_test
