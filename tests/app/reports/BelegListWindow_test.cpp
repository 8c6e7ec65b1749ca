// The receipt list as the entry lists open it: its window from the
// program's resources with one row per selected entry and the closing
// count, row heights from the lines each item holds, and the printout read
// back with pdftotext: the item lines in order, and the header and footer
// centre texts on every page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "../../support/ProgramOutput.h"
#include "ReportScreenTestSupport.h"
#include "SummeTestSupport.h"
#include "UBelegList.h"
#include "UCarbonPrinting.h"
#include "UKontoeintrag.h"
#include "UMultiLineText.h"
#include "UPrinting.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"

namespace beleg_list_window_test {

namespace fs = std::filesystem;

// A stand-alone entry whose purpose, currency and amounts come from its public fields. Only three
// columns have text; the default branch empties the string, so text left there by an earlier
// column can't be taken for this one.
class TWindowEntry : public TKontoeintrag {
public:
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        switch (field) {
        case 1: text = "Buchung"; break;
        case 15: text = "15.03.2026"; break;
        case 143: text = amount; break;
        default: text.clear(); break;
        }
    }
    std::string GetVerwendungszweck(int16_t) override { return purpose; }
    WaehrungCode GetWaehrung() override { return currency; }
    double GetBetragSigned(WaehrungCode) override { return cents; }
    std::string amount, purpose;
    WaehrungCode currency = kWaehrungEUR;
    double cents = 0;
};

class BelegListWindow : public ReportScreenTest {
protected:
    static void SetUpTestSuite()
    {
        ReportScreenTest::SetUpTestSuite();
        InitUMultiLineText();
    }
    void SetUp() override
    {
        ReportScreenTest::SetUp();
        entitytest::StartEntityUnit();
        InitUZentavoDialogItems();
        fView = summetest::NewSelectionView();
    }
    void TearDown() override
    {
        // The window is closed first, then the view goes, then the entries, because the view's
        // selection holds plain pointers to them. fWindow is still null when a test never called
        // Open or Open found no window.
        if (fWindow != nullptr)
            fWindow->Close();
        fView->Free();
        for (TWindowEntry* e : fEntries)
            ReleaseEntity(e);
        ReportScreenTest::TearDown();
    }
    // Puts the entry into fEntries, from which TearDown releases it, and into the selection the
    // list is made from. The text of column 143 is made from the same cents and currency as the
    // signed amount, so a row and the sums agree. The first ID is 816001, as the counter goes up
    // before use.
    TWindowEntry* Entry(const std::string& purpose, double cents, WaehrungCode currency = kWaehrungEUR)
    {
        auto* e = new TWindowEntry();
        e->InitKontoeintrag(kKontoeintragType, ++fNextID, 1, nullptr);
        e->purpose = purpose;
        e->cents = cents;
        e->currency = currency;
        e->amount = CentsToSignedBetragWaehrungStr(currency, cents);
        fEntries.push_back(e);
        fView->selection.push_back(e);
        return e;
    }
    // Runs the command as a menu would and takes the front window as its result, so no other
    // window may come to the front in between. Null means either that no framework window was in
    // front or that it has no "GRID" view of the expected type.
    TMultilineTextView* Open()
    {
        TBelegListCommand* command = NewBelegListCommand(kBelegListCommandNumber, fView);
        command->DoIt();
        command->Free();
        fWindow = FindFrameworkWindow(ui::FrontWindow());
        if (fWindow == nullptr)
            return nullptr;
        return dynamic_cast<TMultilineTextView*>(fWindow->FindSubView(res::MakeResType("GRID")));
    }

    summetest::TSelectionView* fView = nullptr;
    std::vector<TWindowEntry*> fEntries;
    TWindow* fWindow = nullptr;
    int32_t fNextID = 816000;
};

TEST_F(BelegListWindow, OneRowPerEntryAndTheCountRowHighAsItsLines)
{
    Entry("Miete", 90000);
    // The purpose is 108 characters, which wrap at 27 into four lines. Three fit on a printed
    // line, so the item has 3 + 2 = 5 lines. The DEM currency adds the DEM sum to the closing
    // item.
    Entry(std::string(27 * 4, 'x'), -1234, kWaehrungDEM);
    TMultilineTextView* grid = Open();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->fRowCount, 3);
    const int16_t line = grid->fLineHeight;
    ASSERT_GT(line, 0);
    // 4 lines, 5 lines (four purpose lines), the count with DEM and EUR: 3.
    const int16_t lines[] = {4, 5, 3};
    // What a row has beyond its text lines must be the same for all three rows. With a line height
    // of 12 and 2 points extra, the rows would be 50, 62 and 38 high, and each difference 2.
    for (int16_t row = 1; row <= 3; ++row)
        EXPECT_EQ(grid->GetRowHeight(row) - line * lines[row - 1], grid->GetRowHeight(1) - line * 4) << row;
    std::string title;
    fWindow->GetTitle(title);
    EXPECT_EQ(title, res::GetIndString(kBelegListTexte, 1));
    const std::string last = grid->GetItem(3)->GetTextString();
    EXPECT_NE(last.find("2"), std::string::npos) << last;
}

TEST_F(BelegListWindow, ThePrintoutHasTheLinesInOrderAndHeaderAndFooterOnEveryPage)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    const fs::path pdf = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / "belegliste.pdf";
    // The numbers run from R1001 to R1040, all of one length, so no item's text is the beginning
    // of another's.
    for (int i = 1; i <= 40; ++i)
        Entry("Rechnung R" + std::to_string(1000 + i), 100 * i);
    TMultilineTextView* grid = Open();
    ASSERT_NE(grid, nullptr);
    auto* handler = dynamic_cast<TStdPrintHandler*>(grid->fPrintHandler);
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(PrintToPdf(handler, pdf));
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + pdf.string() + "'");
    const int pages = std::atoi(info.c_str() + info.find("Pages:") + 6);
    // A single page could not show that the header and footer are repeated.
    ASSERT_GE(pages, 2) << info;
    const std::string header = res::GetIndString(kBelegListTexte, 4);
    std::string all;
    for (int page = 1; page <= pages; ++page) {
        const std::string n = std::to_string(page);
        // Giving the same page as first and last limits the text to that page, so a header found
        // here can't come from a neighbouring one. The closing "-" sends the text to standard
        // output.
        const std::string text =
            OutputOf("/usr/bin/pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -");
        EXPECT_NE(text.find(header), std::string::npos) << page << "\n" << text;
        EXPECT_NE(text.find("Seite " + n), std::string::npos) << page << "\n" << text;
        all += text;
    }
    // Each search starts where the previous item was found, so an item printed ahead of its
    // predecessor is not found and the test fails.
    size_t at = 0;
    for (int i = 1; i <= 40; ++i) {
        const size_t found = all.find("Rechnung R" + std::to_string(1000 + i), at);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
}

} // namespace beleg_list_window_test
