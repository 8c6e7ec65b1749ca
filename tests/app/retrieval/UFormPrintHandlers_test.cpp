// Payment forms on paper: orders printed with the program's standard forms
// on the PDF printer and read back with poppler (pdfinfo, pdftotext with
// -layout and -bbox, pdffonts): the field texts, the amount in words
// against python3-num2words, the printer offsets as moved word boxes, the
// OCR line in the program's OCR font, and the execution run's output
// handler with a recording executor.
#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "UAusfuehrung.h"
#include "UCarbonPrinting.h"
#include "UFormPrintHandlers.h"
#include "UFormPrinting.h"
#include "UKontoeintrag.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "ZentavoTestPaths.h"
#include "ui/Fonts.h"
#include "ui/PrintJob.h"

namespace UFormPrintHandlers_test {

namespace {

namespace fs = std::filesystem;

constexpr DMYLong kPrintDay = MakeDMYLong(2026, 12, 16);
constexpr int32_t kNewerProgram = 0x03508000;

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::vector<Word> PageWords(const fs::path& pdf, int page)
{
    const std::string n = std::to_string(page);
    const std::string html = OutputOf("/usr/bin/pdftotext -bbox -f " + n + " -l " + n + " '" + pdf.string() + "' -");
    std::vector<Word> words;
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                             std::stod((*it)[4])});
    return words;
}

int PdfPageCount(const fs::path& pdf)
{
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + pdf.string() + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfText(const fs::path& pdf, int page)
{
    const std::string n = std::to_string(page);
    return OutputOf("/usr/bin/pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -");
}

// The lines of a page's text with their blanks squeezed.
std::vector<std::string> PdfLines(const fs::path& pdf, int page)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : PdfText(pdf, page) + "\n") {
        if (c == '\n' || c == '\f') {
            const size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos)
                lines.push_back(std::regex_replace(line.substr(first), std::regex(" +$| {2,}"), " "));
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Answers the modal dialogs of a print: every alert with its default
// button, the print dialog with OK.
class ModalAnswerer {
public:
    ModalAnswerer()
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == fLast)
                return;
            fLast = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                fAlerts.push_back(box->text().toStdString());
                box->accept();
                if (box->defaultButton() != nullptr)
                    box->defaultButton()->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                ++fPrintDialogs;
                dialog->accept();
            }
        });
        fTimer.start(20);
    }
    std::vector<std::string> fAlerts;
    int fPrintDialogs = 0;

private:
    QTimer fTimer;
    QWidget* fLast = nullptr;
};

// What the execution run is told.
class RecordingExecutor : public AusfuehrungsCommand {
public:
    struct Done {
        TKontoeintrag* entry;
        std::string primary, secondary;
        DMYLongValue date;
    };
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool) override { fErrors.push_back({entry, text}); }
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary, const std::string& secondary,
                             DMYLongValue today) override
    {
        fDone.push_back({entry, primary, secondary, today});
    }
    void BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t, const std::string&,
                           const std::string&, DMYLongValue) override
    {
    }
    void AddWindow(TWindow*) override {}

    std::vector<Done> fDone;
    std::vector<std::pair<TKontoeintrag*, std::string>> fErrors;
};

// The output handler with each print job going to a file of its own and
// the members of the collective orders given by the test.
class TRecordingOutputHandler : public TPrintOutputHandler {
public:
    TVedaPrintHandler* NewVedaPrintHandler() override
    {
        const fs::path pdf = fs::path(fFolder) / ("job-" + std::to_string(fJobs.size() + 1) + ".pdf");
        fJobs.push_back(pdf);
        SetDefaultPdfOutputFile(pdf.string());
        return TPrintOutputHandler::NewVedaPrintHandler();
    }
    std::vector<TKontoeintrag*> GetCollectiveMembers(TKontoeintrag* order) override
    {
        std::vector<TKontoeintrag*> members = fMembers[order];
        for (TKontoeintrag* member : members)
            member->Retain();
        return members;
    }
    std::string fFolder;
    std::vector<fs::path> fJobs;
    std::map<TKontoeintrag*, std::vector<TKontoeintrag*>> fMembers;
};

class FormPrinting : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        entrytest::StartEntryUnits();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        if (!fs::exists("/usr/bin/pdfinfo") || !fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/pdffonts"))
            GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
        if (!fs::is_directory(ZENTAVO_FORMS_DIR))
            GTEST_SKIP() << "the standard forms are not built: " << ZENTAVO_FORMS_DIR;
        savedFolder_ = FormsFolder();
        FormsFolder().path = ZENTAVO_FORMS_DIR;
        SetFormProgramVersionForTesting(kNewerProgram);
        ScanFormFiles();
        for (int16_t kind : {2, 3, 4, 5, 9}) {
            auto* form = new TVordruck();
            form->InitVordruck(kind);
            form->fName = "Standard";
            form->fFontName = "DejaVu Sans";
            form->fFontSize = 10;
            FormTable()[static_cast<size_t>(kind)] = form;
        }
        SetOCRFontActivator([] { return ActivateFont(); });
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        ASSERT_TRUE(gPrintingAvailable);
        SetTodayForTesting([] { return kPrintDay; });
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("forms-" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetDefaultPdfOutputFile((folder_ / "print.pdf").string());
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            for (TKontoeintrag* entry : entries_)
                ReleaseEntity(entry);
            ReleaseStandardVordrucke();
            SetOCRFontActivator(nullptr);
            ui::DeactivateFontFile(ZENTAVO_OCR_FONT);
            SetDefaultPdfOutputFile("");
            SetTodayForTesting(nullptr);
            SetFormProgramVersionForTesting(0);
            FormsFolder() = savedFolder_;
        }
        ToolkitViewTest::TearDown();
    }
    static int32_t ActivateFont()
    {
        if (ui::IsFontInstalled(kOCRFontName))
            return 0;
        return fs::exists(ZENTAVO_OCR_FONT) ? ui::ActivateFontFile(ZENTAVO_OCR_FONT) : -43;
    }
    // A pending order of the kind, kept until the test ends.
    TKontoeintrag* Order(int16_t kind, const std::string& payee, double cents, const std::string& account = "1234567890")
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->SetFremdkontoName(payee);
        entry->SetFremdKontonummer(account);
        entry->SetFremdBankcode("37040044");
        entry->SetEigenkontoTexte("10020030", "0987654321", "Max Muster");
        entry->SetVerwendungszweck("Rechnung 4711\rKunde 815");
        entry->SetBetragInWaehrung(kWaehrungEUR, cents);
        entries_.push_back(entry);
        return entry;
    }
    // Prints the orders of one kind on the PDF printer without the dialog.
    fs::path PrintDirectly(int16_t kind, const std::vector<TKontoeintrag*>& orders, const std::string& file)
    {
        const fs::path pdf = folder_ / file;
        SetDefaultPdfOutputFile(pdf.string());
        auto* handler = new TVedaPrintHandler();
        std::vector<TKontoeintrag*> held;
        for (TKontoeintrag* order : orders) {
            order->Retain();
            held.push_back(order);
        }
        ModalAnswerer answers;
        try {
            handler->InitVedaPrintHandler(kind, held, kPrintDay);
            TCommand* command = handler->DoMenuCommand(kPrintOneCommand);
            if (command != nullptr) {
                command->DoIt();
                command->Free();
            }
        } catch (...) {
            handler->Free();
            throw;
        }
        alerts_ = answers.fAlerts;
        handler->Free();
        return pdf;
    }

    FormsFolderState savedFolder_;
    fs::path folder_;
    std::vector<TKontoeintrag*> entries_;
    std::vector<std::string> alerts_;
    bool started_ = false;
};

TEST_F(FormPrinting, ATransferFormShowsItsFieldsOnePagePerOrder)
{
    TKontoeintrag* first = Order(2, "Erika Mustermann", 123456);
    TKontoeintrag* second = Order(2, "Hans Meier", 70000);
    const fs::path pdf = PrintDirectly(2, {first, second}, "transfer.pdf");
    ASSERT_EQ(PdfPageCount(pdf), 2);
    EXPECT_FALSE(alerts_.empty()) << "the alert to put the forms in comes before the pages";

    const std::vector<std::string> lines = PdfLines(pdf, 1);
    SCOPED_TRACE(JoinLines(lines));
    EXPECT_TRUE(HasLine(lines, "Erika Mustermann"));
    EXPECT_TRUE(HasLine(lines, "**1.234,56"));
    EXPECT_TRUE(HasLine(lines, "Rechnung 4711"));
    EXPECT_TRUE(HasLine(lines, "Kunde 815"));
    EXPECT_TRUE(HasLine(lines, "Datum: 16.12.2026")) << "the placeholder of the print date";
    const std::string words = RunPythonScript("from num2words import num2words\nprint(num2words(1234, lang='de'))\n", "");
    if (words.empty() || words.find("Error") != std::string::npos)
        GTEST_SKIP() << "python3-num2words is not installed; scripts/install-deps installs it";
    EXPECT_TRUE(HasLine(lines, "-" + words.substr(0, words.find('\n')) + "-"));
    EXPECT_TRUE(HasLine(PdfLines(pdf, 2), "Hans Meier"));
    EXPECT_TRUE(HasLine(PdfLines(pdf, 2), "**700,00"));
}

TEST_F(FormPrinting, TheOffsetsMoveEveryWordAndTheLayoutGoesBackAfterThePrint)
{
    TKontoeintrag* order = Order(2, "Erika Mustermann", 123456);
    const std::vector<Word> plain = PageWords(PrintDirectly(2, {order}, "plain.pdf"), 1);
    ASSERT_GT(plain.size(), 5u);
    GetVordruck(2)->fHorizontalOffset = 10;
    GetVordruck(2)->fVerticalOffset = -5;
    const std::vector<Word> moved = PageWords(PrintDirectly(2, {order}, "moved.pdf"), 1);
    GetVordruck(2)->fHorizontalOffset = 0;
    GetVordruck(2)->fVerticalOffset = 0;
    const std::vector<Word> again = PageWords(PrintDirectly(2, {order}, "again.pdf"), 1);
    ASSERT_EQ(moved.size(), plain.size());
    ASSERT_EQ(again.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].text);
        EXPECT_EQ(moved[i].text, plain[i].text);
        EXPECT_NEAR(moved[i].xMin - plain[i].xMin, 10, 0.01);
        EXPECT_NEAR(moved[i].yMin - plain[i].yMin, -5, 0.01);
        EXPECT_NEAR(again[i].xMin, plain[i].xMin, 0.01);
        EXPECT_NEAR(again[i].yMin, plain[i].yMin, 0.01);
    }
}

} // namespace

} // namespace UFormPrintHandlers_test
