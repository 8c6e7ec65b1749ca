// The collector print handler: a list of three pages printed on the PDF
// printer and read back with pdftotext: the standard header and footer on
// every page, the extra line on page 1 only with the shown record's column
// texts in place of its placeholders, and the placeholders left as they
// are when the list is not inside an entity view.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../support/ProgramOutput.h"
#include "ReportScreenTestSupport.h"
#include "UCarbonPrinting.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "USammlerPrintHandler.h"
#include "resources/ResourceManager.h"

namespace sammler_print_test {

namespace fs = std::filesystem;

// A view of three pages, each with one line of body text.
class TSammlerPagesView : public TView {
public:
    void Draw(cg::Context* context, const cg::Shape*) override
    {
        for (int32_t page = 1; page <= 3; ++page) {
            const std::string text = "Zeile" + std::to_string(page);
            context->SetFillColor(cg::Color{0, 0, 0, 1});
            context->ShowTextAtPoint(std::u16string(text.begin(), text.end()), cg::Font{"DejaVu Sans", 12, 0},
                                     cg::Point{30, static_cast<float>((page - 1) * fPageHeight + 200)});
        }
    }
    int32_t fPageHeight = 0;
};

// The shown record: each column's text names the column.
class TSammlerRecord : public TEntity {
public:
    void GetColumnText(int16_t field, int16_t, std::string& text) override { text = "S" + std::to_string(field); }
};

std::string PdfText(const fs::path& pdf, int page)
{
    const std::string n = std::to_string(page);
    return OutputOf("/usr/bin/pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -");
}

class SammlerPrinting : public ReportScreenTest {
protected:
    void SetUp() override
    {
        ReportScreenTest::SetUp();
        if (!fs::exists("/usr/bin/pdftotext"))
            GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        fPdf = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("sammler-" + name + ".pdf");
    }
    void TearDown() override
    {
        // The record is the test's, not the view's.
        if (auto* entityView = dynamic_cast<TEntityView*>(fTop); entityView != nullptr)
            entityView->fEntity = nullptr;
        if (fTop != nullptr)
            fTop->Free();
        if (fRecord != nullptr)
            fRecord->Free();
        ReportScreenTest::TearDown();
    }
    // The pages, inside an entity view showing the record or loose.
    void Print(bool inEntityView, const std::string& extra,
               const std::vector<std::string>& texts = {"Kopf links", "Kopfmitte", "", "", "Seite ^p", ""})
    {
        fView = new TSammlerPagesView();
        TView* super = nullptr;
        if (inEntityView) {
            auto* entityView = new TEntityView();
            entityView->InitDialogView(nullptr, nullptr, VPoint{}, VPoint{4000, 600}, kSizeFixed, kSizeFixed,
                                       kNoIdentifier, kNoIdentifier);
            fRecord = new TSammlerRecord();
            entityView->fEntity = fRecord;
            super = entityView;
            fTop = entityView;
        }
        fView->InitView(nullptr, super, VPoint{}, VPoint{100, 300}, kSizeFixed, kSizeFixed);
        if (fTop == nullptr)
            fTop = fView;
        fTop->AttachHIView();
        const cg::Color white{1, 1, 1, 1};
        fView->SetBackgroundColor(&white);
        TSammlerPrintHandler* handler = NewSammlerPrintHandler(fView, texts, extra);
        const VPoint page = handler->GetCurrentPageSize();
        fView->fPageHeight = page.v;
        fView->Resize(300, 3 * page.v, false);
        handler->RecomputePages();
        ASSERT_EQ(handler->GetLastPageNumber(), 3);
        ASSERT_TRUE(PrintToPdf(handler, fPdf));
    }

    fs::path fPdf;
    TSammlerPagesView* fView = nullptr;
    TView* fTop = nullptr;
    TSammlerRecord* fRecord = nullptr;
};

TEST_F(SammlerPrinting, TheExtraLineOnPageOneOnlyWithTheRecordsColumns)
{
    Print(true, "Nr ^n Betrag ^b ^s am ^a ^d ^h und ^n");
    for (int page = 1; page <= 3; ++page) {
        const std::string text = PdfText(fPdf, page);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("Kopfmitte"), std::string::npos) << page;
        EXPECT_NE(text.find("Seite " + std::to_string(page)), std::string::npos) << page;
        const bool extra = text.find("Nr S101 Betrag S143 S136 am S14 S17 S19 und S101") != std::string::npos;
        EXPECT_EQ(extra, page == 1) << page;
        EXPECT_EQ(text.find('^'), std::string::npos) << page;
    }
}

TEST_F(SammlerPrinting, OutsideAnEntityViewThePlaceholdersStay)
{
    Print(false, "Sammlung ^n ^b");
    const std::string first = PdfText(fPdf, 1);
    EXPECT_NE(first.find("Sammlung ^n ^b"), std::string::npos) << first;
    EXPECT_EQ(PdfText(fPdf, 2).find("Sammlung"), std::string::npos);
}

// The statement and collector lists print with the program's own texts:
// every placeholder in them is one the handler knows, so none is printed
// as typed.
TEST_F(SammlerPrinting, TheProgramsStatementAndCollectorTextsPrintNoPlaceholder)
{
    const int16_t current = res::CurResFile();
    const int16_t file = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    ASSERT_GT(file, 0) << ZENTAVO_APP_RESOURCE_FILE;
    res::UseResFile(file);
    std::vector<std::string> texts;
    for (int16_t item = 13; item <= 18; ++item)
        texts.push_back(res::GetIndString(2301, item));
    const std::string statement = res::GetIndString(2301, 19);
    const std::string collector = res::GetIndString(2301, 20);
    res::UseResFile(current);
    ASSERT_FALSE(statement.empty());
    for (const std::string& extra : {statement, collector}) {
        SCOPED_TRACE(extra);
        if (fTop != nullptr) {
            if (auto* entityView = dynamic_cast<TEntityView*>(fTop); entityView != nullptr)
                entityView->fEntity = nullptr;
            fTop->Free();
            fTop = nullptr;
            fRecord->Free();
            fRecord = nullptr;
        }
        Print(true, extra, texts);
        for (int page = 1; page <= 3; ++page) {
            const std::string text = PdfText(fPdf, page);
            SCOPED_TRACE(text);
            EXPECT_EQ(text.find('^'), std::string::npos) << page;
            EXPECT_NE(text.find("Seite " + std::to_string(page)), std::string::npos) << page;
        }
    }
}

} // namespace sammler_print_test
