// Payment forms on paper: orders printed with the program's standard forms
// on the PDF printer and read back with poppler (pdfinfo, pdftotext with
// -layout and -bbox, pdffonts): the field texts, the amount in words
// against python3-num2words, the printer offsets as moved word boxes, the
// OCR line in the program's OCR font, and the execution run's output
// handler with a recording executor.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "TestFiles.h"
#include "UAusfuehrung.h"
#include "UCarbonPrinting.h"
#include "UDTA.h"
#include "UEigenkonto.h"
#include "UButtons.h"
#include "UFormPrintHandlers.h"
#include "UFormPrinting.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UPrinting.h"
#include "UStaticText.h"
#include "UEditText.h"
#include "ZentavoTestPaths.h"
#include "ui/Fonts.h"
#include "ui/PrintJob.h"
#include "ui/Alerts.h"

namespace UFormPrintHandlers_test {

namespace {

namespace fs = std::filesystem;

// Prints orders, cheques and DTAUS notes into PDF files and judges them by what the poppler tools
// read back from the pages. The FormPrinting fixture builds a database, a table of standard forms
// and the font and date hooks; its helpers make orders, wrap them in a print handler and print,
// while a ModalAnswerer closes the dialogs that would otherwise block. Output file, forms folder,
// form table and hooks are global, so SetUp sets them in a fixed order and TearDown puts them
// back. DTANotes builds on that fixture, adds an own account and prints notes instead of forms.
constexpr DMYLong kPrintDay = MakeDMYLong(2026, 12, 16);
// The program version under which SetUp scans the form files. It has to be set before
// ScanFormFiles, and TearDown passes 0 to take it back.
constexpr int32_t kNewerProgram = 0x03508000;

// A word and its box in points. The origin is the top left corner of the page and y grows
// downwards, so a smaller yMin is higher up.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// Asks pdftotext for the word boxes of a single page and picks them out of its HTML by pattern.
// The text is kept as it stands there, without decoding entities, and a page with no match gives
// an empty list.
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

// Gives -1 when pdfinfo prints no page line, as for a file that does not exist, so a missing print
// fails a page count check. The 6 skips "Pages:", and atoi passes over the blanks after it.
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
    // The added line feed flushes a last line that has none. A form feed ends a line too, because
    // pdftotext closes each page with one and it would otherwise stick to the text.
    for (char c : PdfText(pdf, page) + "\n") {
        if (c == '\n' || c == '\f') {
            // Drops the indentation that -layout makes from the position on the page, and lines of
            // blanks altogether, so the tests compare texts and not places.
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

// Compares whole lines. Two fields printed at the same height come out as one line and would not
// be found singly; for such places the tests search within the text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Each line gets a line feed, the last one too, so a search for a text followed by a line feed
// finds it at the end of any line.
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
        // A modal dialog holds its caller in a nested event loop, and the timer still fires there,
        // which is how the answer gets in. The connection ends with the timer, a member, so the
        // captured this cannot outlive the object.
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == fLast)
                return;
            // Remembers the dialog just answered, so that a later tick that still finds it active
            // does not answer or count it again.
            fLast = modal;
            // Has to be asked before QDialog, since a message box is a QDialog too and would be
            // counted as a print dialog.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                fAlerts.push_back(box->text().toStdString());
                // The blocked caller gets control back after this handler returns, so both the
                // accept and the click have taken effect by the time it reads the answer.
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
        // Keeps the entry as a bare pointer without a use of its own; the test compares these
        // pointers with the orders it made, which the fixture holds until TearDown.
        fDone.push_back({entry, primary, secondary, today});
    }
    void BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t, const std::string&,
                           const std::string&, DMYLongValue) override
    {
    }
    // Windows are ignored, as the booking of a collective order is above, so fDone and fErrors are
    // the whole record of a run.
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
        // Numbers the files in the order the jobs are made. A job is listed here before it prints,
        // so a listed file need not exist afterwards, as with the debit whose form is missing.
        const fs::path pdf = fs::path(fFolder) / ("job-" + std::to_string(fJobs.size() + 1) + ".pdf");
        fJobs.push_back(pdf);
        // Must come before the base call: the print job takes the default output file when it is
        // made, and a later change would not reach it.
        SetDefaultPdfOutputFile(pdf.string());
        return TPrintOutputHandler::NewVedaPrintHandler();
    }
    std::vector<TKontoeintrag*> GetCollectiveMembers(TKontoeintrag* order) override
    {
        // An order without an entry in the map gets an empty list and counts as a single order.
        // Each member is given one use for the caller, apart from the use the fixture holds.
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
        // A static function hides the one of the base class, so that one is called by name. It
        // runs once for all tests of the suite.
        ToolkitViewTest::SetUpTestSuite();
        entitytest::StartEntityUnit();
        entrytest::StartEntryUnits();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // A view test before may have left the fixtures' file as the
        // application's resource file; the database reads its schema from
        // the application's own.
        if (GetAppResFile() != 0)
            savedResources_ = UseApplicationResources();
        // A skip leaves SetUp here, but googletest still calls TearDown, which therefore has to
        // cope with a fixture that is half set up.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        // The forms show bank names from the database's bank directory.
        const int16_t current = res::CurResFile();
        accounttest::OpenApplicationResources();
        database_ = std::make_unique<entitytest::EntityDatabase>();
        // The database had to be opened with the application's resources current. The file that
        // was current before is put back, so the views opened later find their own resources.
        res::UseResFile(current);
        ASSERT_TRUE(database_->Ready()) << database_->Error();
        database_->Database().SetFieldKeyTable(accounttest::TestFieldKeyTable());
        if (!fs::exists("/usr/bin/pdfinfo") || !fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/pdffonts"))
            GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
        if (!fs::is_directory(ZENTAVO_FORMS_DIR))
            GTEST_SKIP() << "the standard forms are not built: " << ZENTAVO_FORMS_DIR;
        // A copy of the shared folder state, not a reference, because the next lines change the
        // original; TearDown writes the copy back.
        savedFolder_ = FormsFolder();
        FormsFolder().path = ZENTAVO_FORMS_DIR;
        SetFormProgramVersionForTesting(kNewerProgram);
        ScanFormFiles();
        // Makes one standard form for each kind the tests print. The same number serves as kind,
        // as ID and as index into the form table.
        for (int16_t kind : {2, 3, 4, 5, 9}) {
            auto* form = new TVordruck();
            form->InitVordruck(kind);
            form->fName = "Standard";
            form->fFontName = "DejaVu Sans";
            form->fFontSize = 10;
            form->PrepareNew();
            // Set after PrepareNew so that the form is saved under its kind number, by which
            // LoadVordruck(9) reads it again in a later test.
            form->SetID(kind);
            form->Save(nullptr, 0);
            // The table keeps the form from here on, so it is not released here but with the
            // table's other forms in TearDown.
            FormTable()[static_cast<size_t>(kind)] = form;
        }
        SetOCRFontActivator([] { return ActivateFont(); });
        // The printer setting has to be made before InitUCarbonPrinting, after which
        // gPrintingAvailable is checked.
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        ASSERT_TRUE(gPrintingAvailable);
        // Fixes today's date at the print day, so that dates on the forms and the booking date of
        // executed orders can be compared with constants.
        SetTodayForTesting([] { return kPrintDay; });
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("forms-" + name);
        // Empties the test's own folder first. A PDF left by an earlier run could otherwise pass
        // for a new print or spoil a check that no file was written.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetDefaultPdfOutputFile((folder_ / "print.pdf").string());
        // Set last. TearDown undoes the print set-up and releases orders when this is true, and
        // leaves both out after a skip.
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            // Orders and forms are released while the database is still open; it goes away further
            // down.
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
        database_.reset();
        // Zero means that SetUp did not switch the application's resource file and there is
        // nothing to put back.
        if (savedResources_ > 0)
            RestoreApplicationResources(savedResources_);
        ToolkitViewTest::TearDown();
    }
    // Gives 0 when the font is already there, -43, the Mac code for a file not found, when its
    // file is missing, and otherwise the result of activating it.
    static int32_t ActivateFont()
    {
        if (ui::IsFontInstalled(kOCRFontName))
            return 0;
        return fs::exists(ZENTAVO_OCR_FONT) ? ui::ActivateFontFile(ZENTAVO_OCR_FONT) : -43;
    }
    // A pending order of the kind, kept until the test ends.
    TKontoeintrag* Order(int16_t kind, const std::string& payee, double cents, const std::string& account = "1234567890")
    {
        // The amount is in cents, so 123456 is 1.234,56 Euro. The account number can be chosen by
        // the caller; bank codes, own account and purpose are the same for every order.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->SetFremdkontoName(payee);
        entry->SetFremdKontonummer(account);
        entry->SetFremdBankcode("37040044");
        entry->fEigenBankcode = "10020030";
        entry->fEigenKontonummer = "0987654321";
        entry->fEigenkontoName = "Max Muster";
        entry->fEigenFormat = kKontoFormatNational;
        // The carriage return divides the purpose into lines; the transfer test expects "Rechnung
        // 4711" and "Kunde 815" on lines of their own.
        entry->SetVerwendungszweck("Rechnung 4711\rKunde 815");
        entry->SetBetragInWaehrung(kWaehrungEUR, cents);
        // The list keeps the order's first use until TearDown. Whoever hands the order to a
        // handler retains it once more.
        entries_.push_back(entry);
        return entry;
    }
    // Prints with the handler on the PDF printer without the dialog.
    fs::path PrintWith(TVedaPrintHandler* handler, const std::string& file)
    {
        const fs::path pdf = folder_ / file;
        // Sets the default for a job made during the print; the job the handler already has is
        // given the file separately below.
        SetDefaultPdfOutputFile(pdf.string());
        // The handler's print job took the output file when it was made.
        if (auto* job = dynamic_cast<TCarbonPrintJob*>(handler->fPrintInfo))
            EXPECT_EQ(ui::PMSetOutputFile(job->fPrintSettings, pdf.string()), 0);
        // Must exist before the command runs, since the dialogs come up inside it and nobody else
        // would close them.
        ModalAnswerer answers;
        try {
            TCommand* command = handler->DoMenuCommand(kPrintOneCommand);
            // A null command means there is nothing to carry out, and the missing PDF is then left
            // for the caller's checks to find.
            if (command != nullptr) {
                command->DoIt();
                command->Free();
            }
        } catch (...) {
            // Turns the exception into a test failure with its codes and goes on, so the caller
            // still gets to free its handler.
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the print failed: " << failure.error << ", message " << failure.message;
        }
        // Replaces the texts of the call before. Whoever needs both the alerts of making the
        // handler and those of printing has to save the first, as PrintDirectly does.
        alerts_ = answers.fAlerts;
        return pdf;
    }
    // A form printer of the kind for the orders (each retained for it).
    TVedaPrintHandler* NewPrinter(int16_t kind, const std::vector<TKontoeintrag*>& orders)
    {
        auto* handler = new TVedaPrintHandler();
        std::vector<TKontoeintrag*> held;
        for (TKontoeintrag* order : orders) {
            // The handler gets a use of its own for each order, so freeing it does not take away
            // the use the fixture holds in entries_.
            order->Retain();
            held.push_back(order);
        }
        ModalAnswerer answers;
        try {
            handler->InitVedaPrintHandler(kind, held, kPrintDay);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the printer cannot be made: " << failure.error << ", message " << failure.message;
        }
        alerts_ = answers.fAlerts;
        return handler;
    }
    // Prints the orders of one kind on the PDF printer without the dialog.
    fs::path PrintDirectly(int16_t kind, const std::vector<TKontoeintrag*>& orders, const std::string& file)
    {
        TVedaPrintHandler* handler = NewPrinter(kind, orders);
        const std::vector<std::string> initAlerts = alerts_;
        const fs::path pdf = PrintWith(handler, file);
        // Puts the alerts from making the printer in front of those from printing, so alerts_
        // holds them in the order they were shown.
        alerts_.insert(alerts_.begin(), initAlerts.begin(), initAlerts.end());
        handler->Free();
        return pdf;
    }

    std::unique_ptr<entitytest::EntityDatabase> database_;
    FormsFolderState savedFolder_;
    int16_t savedResources_ = 0;
    fs::path folder_;
    // Holds one use of each order made by Order, released in TearDown.
    std::vector<TKontoeintrag*> entries_;
    std::vector<std::string> alerts_;
    bool started_ = false;
};

// Printed from its editor, an order that is not yet a pending entry asks
// (alert 2316, with the default button taken) whether it printed well, and
// is then marked executed on the print date with "-2" and "-2"; a repeating
// order first hands its further executions to a new order, which goes on
// one period later with one execution less.
TEST_F(FormPrinting, AnOrderPrintedFromItsEditorIsMarkedExecutedAndARepeatingOneGoesOn)
{
    TKontoeintrag* order = Order(2, "Erika Mustermann", 5000);
    order->fWiederholung = true;
    order->fAnzahlAusfuehrungen = 3;
    order->fTurnusCode = 15;
    // Due after today, so that storing it makes no execution yet.
    order->fBuchungsdatum = MakeDMYLong(2027, 1, 11);
    try {
        // The order must be in the database before it is printed: the run marks a stored entry and
        // links it to a second one by ID.
        order->PrepareNew();
        order->Save(nullptr, 0);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "the order is not stored: " << failure.error << ", message " << failure.message;
    }
    // The state the test starts from: stored, without an earlier execution and not a pending
    // entry. Otherwise the checks after the print could hold without the print having done
    // anything.
    ASSERT_NE(order->GetID(), 0);
    ASSERT_EQ(order->fLetzteAusfuehrungID, 0);
    ASSERT_FALSE(order->IsPendingEntry());

    auto* handler = new TVedaViewPrintHandler();
    try {
        // This answerer covers the making of the handler alone; PrintWith sets up its own for the
        // print.
        ModalAnswerer answers;
        handler->InitVedaViewPrintHandler(order, kPrintDay);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // FAIL leaves the test at once, so the handler is freed before it.
        handler->Free();
        FAIL() << "the printer cannot be made: " << failure.error << ", message " << failure.message;
    }
    const fs::path pdf = PrintWith(handler, "editor.pdf");
    handler->Free();
    EXPECT_EQ(PdfPageCount(pdf), 1);
    EXPECT_TRUE(std::any_of(alerts_.begin(), alerts_.end(),
                            [](const std::string& text) { return text.find("richtig gedruckt") != std::string::npos; }))
        << "alert 2316";

    // The type code has changed from a pending order to an entry of the account book, on the
    // object the test holds and not on a copy.
    EXPECT_EQ(order->GetTypeCode(), kKontobuchEintragType) << "marked executed";
    EXPECT_EQ(order->fKontobuchDatum, kPrintDay);
    EXPECT_EQ(order->fTAN, -2);
    EXPECT_EQ(order->fTANErweiterung, -2);
    EXPECT_FALSE(order->fWiederholung) << "the printed execution alone";
    ASSERT_NE(order->fLetzteAusfuehrungID, 0) << "the further executions went to a new order";
    // Fetched through the ID left in the printed order. The fetched entry comes with a use, which
    // is released at the end.
    TKontoeintrag* further = GetKontoeintragByID(kKontoeintragType, order->fLetzteAusfuehrungID);
    ASSERT_NE(further, nullptr);
    EXPECT_TRUE(further->fWiederholung);
    // Three executions were ordered and one is printed, so two go on.
    EXPECT_EQ(further->fAnzahlAusfuehrungen, 2);
    // Pins the month and leaves the day open: one month after 11 January 2027 has to fall between
    // 1 and 28 February.
    EXPECT_GE(further->fBuchungsdatum, MakeDMYLong(2027, 2, 1)) << "one month later";
    EXPECT_LE(further->fBuchungsdatum, MakeDMYLong(2027, 2, 28));
    EXPECT_EQ(further->fFremdkontoName, "Erika Mustermann");
    ReleaseEntity(further);
}

TEST_F(FormPrinting, ATransferFormShowsItsFieldsOnePagePerOrder)
{
    TKontoeintrag* first = Order(2, "Erika Mustermann", 123456);
    TKontoeintrag* second = Order(2, "Hans Meier", 70000);
    // Both orders go into one job, so the file has a page for each, in the order of the list.
    const fs::path pdf = PrintDirectly(2, {first, second}, "transfer.pdf");
    ASSERT_EQ(PdfPageCount(pdf), 2);
    EXPECT_FALSE(alerts_.empty()) << "the alert to put the forms in comes before the pages";

    const std::vector<std::string> lines = PdfLines(pdf, 1);
    SCOPED_TRACE(JoinLines(lines));
    EXPECT_TRUE(HasLine(lines, "Erika Mustermann"));
    // 123456 cents in German notation, with a point for thousands and a comma before the cents,
    // and two stars in front.
    EXPECT_TRUE(HasLine(lines, "**1.234,56"));
    EXPECT_TRUE(HasLine(lines, "Rechnung 4711"));
    EXPECT_TRUE(HasLine(lines, "Kunde 815"));
    EXPECT_TRUE(HasLine(lines, "Datum: 16.12.2026")) << "the placeholder of the print date";
    // The whole Euros alone are put into words, so the 56 cents do not appear. The script's first
    // output line is expected between two hyphens.
    const std::string words = RunPythonScript("from num2words import num2words\nprint(num2words(1234, lang='de'))\n", "");
    // The expectations above have been evaluated by now and still count; a missing module skips
    // just the checks that follow.
    if (words.empty() || words.find("Error") != std::string::npos)
        GTEST_SKIP() << "python3-num2words is not installed; scripts/install-deps installs it";
    EXPECT_TRUE(HasLine(lines, "-" + words.substr(0, words.find('\n')) + "-"));
    EXPECT_TRUE(HasLine(PdfLines(pdf, 2), "Hans Meier"));
    EXPECT_TRUE(HasLine(PdfLines(pdf, 2), "**700,00"));
    // What a person sees: the first page as an image among the artefacts.
    if (fs::exists("/usr/bin/pdftoppm")) {
        const fs::path image = folder_ / "transfer-page1";
        OutputOf("/usr/bin/pdftoppm -png -r 100 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + image.string() + "'");
        // With -singlefile pdftoppm adds the ending itself and no page number, so the file name is
        // the stem plus ".png".
        EXPECT_TRUE(fs::exists(image.string() + ".png"));
    }
}

TEST_F(FormPrinting, TheOffsetsMoveEveryWordAndTheLayoutGoesBackAfterThePrint)
{
    TKontoeintrag* order = Order(2, "Erika Mustermann", 123456);
    const std::vector<Word> plain = PageWords(PrintDirectly(2, {order}, "plain.pdf"), 1);
    // Makes sure the comparison loop below has words to look at; with an empty page it would pass
    // without checking anything.
    ASSERT_GT(plain.size(), 5u);
    // Set on the form in the table before the handler is made, because the handler takes over the
    // offsets into fields of its own, which are cleared further down.
    GetVordruck(2)->fHorizontalOffset = 10;
    GetVordruck(2)->fVerticalOffset = -5;
    TVedaPrintHandler* handler = NewPrinter(2, {order});
    ASSERT_NE(handler->fView, nullptr);
    // The places of the layout's views before the print. The list counts from 1, so the loop runs
    // up to and including fCount.
    std::vector<VPoint> designed;
    for (int32_t i = 1; i <= static_cast<int32_t>(handler->fView->fSubViews->fCount); ++i)
        designed.push_back(static_cast<TView*>(handler->fView->fSubViews->At(i))->fLocation);
    const std::vector<Word> moved = PageWords(PrintWith(handler, "moved.pdf"), 1);
    std::vector<VPoint> after;
    for (int32_t i = 1; i <= static_cast<int32_t>(handler->fView->fSubViews->fCount); ++i)
        after.push_back(static_cast<TView*>(handler->fView->fSubViews->At(i))->fLocation);
    EXPECT_TRUE(after == designed) << "the layout is back at its designed places";
    // Clears the offsets in the handler and prints once more with the same layout. If the first
    // print had left the views shifted, the words would still be 10 to the right and 5 higher.
    handler->fHorizontalOffset = 0;
    handler->fVerticalOffset = 0;
    const std::vector<Word> again = PageWords(PrintWith(handler, "again.pdf"), 1);
    handler->Free();
    // Equal counts are required before the loop, which compares the three prints word by word at
    // the same index.
    ASSERT_EQ(moved.size(), plain.size());
    ASSERT_EQ(again.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].text);
        EXPECT_EQ(moved[i].text, plain[i].text);
        // The offsets are in points, as the word boxes are: 10 moves to the right, and -5 moves
        // up, as y grows downwards. The tolerance allows for the rounding in the tool's output.
        EXPECT_NEAR(moved[i].xMin - plain[i].xMin, 10, 0.01);
        EXPECT_NEAR(moved[i].yMin - plain[i].yMin, -5, 0.01);
        EXPECT_NEAR(again[i].xMin, plain[i].xMin, 0.01);
        EXPECT_NEAR(again[i].yMin, plain[i].yMin, 0.01);
    }
}

TEST_F(FormPrinting, TheChequesOCRLineShowsItsGroupsWithTheirMarksInTheOCRFont)
{
    if (!fs::exists(ZENTAVO_OCR_FONT))
        GTEST_SKIP() << "the OCR font is not built (fontforge-nox and fonts-ocr-a): " << ZENTAVO_OCR_FONT;
    struct Case {
        const char* name;
        const char* ownAccount;
        double cents;
        std::vector<std::string> line; // the OCR words, left to right
    };
    // The full line has the cheque number with 13 digits, the account with 10, the bank code with
    // 8 and the amount with 11, each followed by its mark letter, then "01". An account of zeros
    // or an amount of zero drops the account, bank code and amount groups together and leaves the
    // cheque number and "01".
    const Case cases[] = {
        {"complete", "0987654321", 123456, {"0000000004711s", "0987654321h", "10020030s", "00000123456y", "01"}},
        {"account of zeros", "0000000000", 123456, {"0000000004711s", "01"}},
        {"zero amount", "0987654321", 0, {"0000000004711s", "01"}},
    };
    std::vector<TKontoeintrag*> orders;
    for (const Case& c : cases) {
        TKontoeintrag* cheque = Order(4, "Erika Mustermann", c.cents);
        cheque->fEigenKontonummer = c.ownAccount;
        cheque->fSchecknummer = 4711;
        orders.push_back(cheque);
    }
    const fs::path pdf = PrintDirectly(4, orders, "cheques.pdf");
    // One page for each cheque, so page i + 1 belongs to case i in the loop below.
    ASSERT_EQ(PdfPageCount(pdf), 3);
    const std::string fonts = OutputOf("/usr/bin/pdffonts '" + pdf.string() + "'");
    EXPECT_NE(fonts.find("ZentavoOCR"), std::string::npos) << fonts;
    // pdffonts prints one row per font. The search is held to the 120 characters from the font's
    // name on, to stay near its own row.
    EXPECT_NE(fonts.substr(fonts.find("ZentavoOCR")).substr(0, 120).find("yes"), std::string::npos)
        << "embedded: " << fonts;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::vector<Word> words = PageWords(pdf, static_cast<int>(i + 1));
        // Points into words, so that vector must not change while the pointer is in use. The "01"
        // fixes the height of the OCR line on the page.
        const Word* mark = nullptr;
        for (const Word& w : words)
            if (w.text == "01")
                mark = &w;
        ASSERT_NE(mark, nullptr) << "the layout's own text of o999 stays";
        std::vector<std::pair<double, std::string>> line;
        // Words whose tops are less than 2 points from that of the mark belong to the line.
        for (const Word& w : words)
            if (std::abs(w.yMin - mark->yMin) < 2)
                line.emplace_back(w.xMin, w.text);
        // Sorts by the left edge, the first part of each pair, so the check does not depend on the
        // order in which pdftotext lists the words.
        std::sort(line.begin(), line.end());
        std::vector<std::string> texts;
        for (const auto& [x, text] : line)
            texts.push_back(text);
        EXPECT_EQ(texts, cases[i].line);
    }
}

TEST_F(FormPrinting, WithoutTheOCRFontEveryOCRTextIsEmpty)
{
    // The fixture may have activated the font. If it is still found after this, it is installed
    // outside the program and its absence cannot be tested.
    ui::DeactivateFontFile(ZENTAVO_OCR_FONT);
    if (ui::IsFontInstalled(kOCRFontName))
        GTEST_SKIP() << "the OCR font is installed for the whole system";
    // Replaces the fixture's hook by one that fails, or the print would activate the font again.
    SetOCRFontActivator([] { return int32_t{-43}; });
    TKontoeintrag* cheque = Order(4, "Erika Mustermann", 123456);
    cheque->fSchecknummer = 4711;
    const fs::path pdf = PrintDirectly(4, {cheque}, "cheque-without-font.pdf");
    ASSERT_EQ(PdfPageCount(pdf), 1);
    const std::vector<std::string> lines = PdfLines(pdf, 1);
    SCOPED_TRACE(JoinLines(lines));
    EXPECT_TRUE(HasLine(lines, "**1.234,56")) << "the form prints after the alert's first button";
    // Looks for the cheque number in every line, so it must not come out in a substitute font or
    // at another place either.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    // The line feed from JoinLines ties the "01" to the end of a line, where the layout's own text
    // would stand.
    EXPECT_EQ(JoinLines(lines).find("01\n"), std::string::npos) << "o999 is empty too";
    EXPECT_FALSE(alerts_.empty());
}

TEST_F(FormPrinting, TheExecutionRunPrintsEachKindAsAJobAndReportsEveryEntry)
{
    // Handed over in the order 9, 2, 5, 3, while the jobs come out sorted by kind. Order and
    // number of the results therefore show the grouping.
    TKontoeintrag* sepa = Order(9, "Sepa Empfaenger", 5000);
    TKontoeintrag* transfer = Order(2, "Erika Mustermann", 123456);
    TKontoeintrag* deposit = Order(5, "Scheckeinreichung", 30000);
    TKontoeintrag* debit = Order(3, "Lastschrift ohne Formular", 100);
    TKontoeintrag* firstCheque = Order(5, "Scheck eins", 10000);
    TKontoeintrag* secondCheque = Order(5, "Scheck zwei", 20000);
    // Gives the debit form a name for which there is no file, so this kind fails while the others
    // go on printing.
    GetVordruck(3)->fName = "Fehlt";
    RecordingExecutor executor;
    auto* handler = new TRecordingOutputHandler();
    handler->fFolder = folder_.string();
    // Makes the deposit a collective order. The two cheques are not passed to PrintOrders and get
    // printed through this list alone.
    handler->fMembers[deposit] = {firstCheque, secondCheque};
    // The handler is given the address of a local executor, so it has to be freed before the test
    // ends.
    handler->InitPrintOutputHandler(&executor);
    {
        ModalAnswerer answers;
        handler->PrintOrders({sepa, transfer, deposit, debit});
        // There are four jobs but three dialogs: the debit fails for want of its form file before
        // a dialog comes up.
        EXPECT_EQ(answers.fPrintDialogs, 3) << "one print dialog per printed kind";
    }
    // Copied because the list belongs to the handler, which is freed next.
    const std::vector<fs::path> jobs = handler->fJobs;
    handler->Free();

    ASSERT_EQ(jobs.size(), 4u) << "kinds 2, 3, 5 and 9, in this order";
    EXPECT_EQ(PdfPageCount(jobs[0]), 1);
    EXPECT_TRUE(HasLine(PdfLines(jobs[0], 1), "Erika Mustermann"));
    EXPECT_FALSE(fs::exists(jobs[1])) << "the debit's form file is missing";
    ASSERT_EQ(PdfPageCount(jobs[2]), 2) << "the collective prints its single entries";
    EXPECT_NE(PdfText(jobs[2], 1).find("**100,00"), std::string::npos);
    EXPECT_NE(PdfText(jobs[2], 2).find("**200,00"), std::string::npos);
    EXPECT_EQ(PdfPageCount(jobs[3]), 1);
    EXPECT_TRUE(HasLine(PdfLines(jobs[3], 1), "Sepa Empfaenger"));

    std::vector<TKontoeintrag*> done;
    for (const RecordingExecutor::Done& d : executor.fDone) {
        done.push_back(d.entry);
        EXPECT_EQ(d.primary, "-2");
        EXPECT_EQ(d.secondary, "-2");
        EXPECT_EQ(d.date, kPrintDay);
    }
    // Sorted by kind, 2 then 5 then 9. The members are reported in place of the deposit itself,
    // and the debit is missing because it went to the errors.
    EXPECT_EQ(done, (std::vector<TKontoeintrag*>{transfer, firstCheque, secondCheque, sepa}));
    ASSERT_EQ(executor.fErrors.size(), 1u);
    EXPECT_EQ(executor.fErrors[0].first, debit);
    // The message is put together as the handler should do it: one resource text with its "^0"
    // replaced by another.
    std::string expected = res::GetString(kPrintErrorText);
    expected.replace(expected.find("^0"), 2, res::GetString(kOCRFontMissingText));
    EXPECT_EQ(executor.fErrors[0].second, expected);
}

TEST_F(FormPrinting, TheFormEditorShowsThePictureOfTheChosenStandardFormAndSignedOffsets)
{
    {
        // A data folder without the forms folder: its alert, and no forms.
        testfiles::TempFolder data;
        ModalAnswerer answers;
        InitUFormPrinting();
        // Drops alerts that InitUFormPrinting may have shown, so the count below belongs to
        // LocateFormsFolder.
        answers.fAlerts.clear();
        LocateFormsFolder(data.Path());
        ASSERT_EQ(answers.fAlerts.size(), 1u);
        EXPECT_NE(answers.fAlerts[0].find("Formulare"), std::string::npos) << answers.fAlerts[0];
        EXPECT_NE(answers.fAlerts[0].find("-43"), std::string::npos) << answers.fAlerts[0];
        EXPECT_TRUE(FormsFolder().path.empty());
        // The forms folder may be a link to the real one.
        fs::create_symlink(ZENTAVO_FORMS_DIR, data.File("Formulare"));
        LocateFormsFolder(data.Path());
        // Still the one alert from before, so the second search succeeded silently. The path is
        // the link's target and not the link in the temporary folder.
        EXPECT_EQ(answers.fAlerts.size(), 1u);
        EXPECT_EQ(FormsFolder().path, fs::canonical(ZENTAVO_FORMS_DIR).string());
    }
    // The searches above have changed the shared folder state, so the path is set and the files
    // scanned again before the editor needs them.
    FormsFolder().path = ZENTAVO_FORMS_DIR;
    ScanFormFiles();
    TVordruck* form = GetVordruck(9);
    form->fHorizontalOffset = -7;
    form->fVerticalOffset = 4;
    // The popups take their menus from the application's own file, which
    // stays the program's file afterwards, as in the program.
    const int16_t current = res::CurResFile();
    (void)UseApplicationResources();
    TWindow* window = OpenWindow(kVordruckEditView);
    res::UseResFile(current);
    ASSERT_NE(window, nullptr);
    auto* editor = dynamic_cast<TVordruckView*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(editor, nullptr);
    // The editor holds a use of the form it shows, as the program's does.
    form->Retain();
    editor->SetEntity(form);
    // Editor and form have to know each other: the editor through its entity, the form through
    // fEditView, which WriteToView and ReadFromView work on.
    form->fEditView = editor;
    form->WriteToView();
    auto* names = dynamic_cast<TPopup*>(editor->FindSubView(ui::FourCC("NAME")));
    ASSERT_NE(names, nullptr);
    std::string name;
    names->GetItemText(names->GetCurrentItem(), name);
    EXPECT_EQ(name, "Standard");
    // The number field shows no sign, so -7 appears as 7 and the popup beside it carries the minus
    // as item 1. The positive 4 has item 2 in its own popup.
    EXPECT_EQ(dynamic_cast<TNumberText*>(editor->FindSubView(ui::FourCC("hOFS")))->GetValue(), 7);
    EXPECT_EQ(dynamic_cast<TPopup*>(editor->FindSubView(ui::FourCC("VSHO")))->GetCurrentItem(), 1)
        << "a negative offset is its magnitude with sign item 1";
    EXPECT_EQ(dynamic_cast<TPopup*>(editor->FindSubView(ui::FourCC("VSVE")))->GetCurrentItem(), 2);
    auto* picture = dynamic_cast<TPicture*>(editor->FindSubView(ui::FourCC("PICT")));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->fPicture) << "the standard form's picture is shown";
    const QImage grab = GrabToolkitWindow(window);
    SaveToolkitArtefact(grab, "form-editor.png");
    // Cleared first, so that -7 afterwards can come from nowhere but the view, put together from
    // the number and the sign.
    form->fHorizontalOffset = 0;
    form->ReadFromView();
    EXPECT_EQ(form->fHorizontalOffset, -7) << "read back negative";
    EXPECT_EQ(form->fVerticalOffset, 4);
    // Switching the kind has to let go of the old form without taking it out of the table, and to
    // show the form of kind 2 instead.
    editor->SwitchKind(2);
    EXPECT_EQ(editor->fEntity, GetVordruck(2));
    EXPECT_EQ(editor->fCurrentKind, 2);
    EXPECT_EQ(form->fEditView, nullptr) << "the form of kind 9 is left";
    EXPECT_EQ(GetVordruck(9), form) << "and stays in the table";
    EXPECT_EQ(form->GetKind(), 9);
    // The form outlives the editor in the table, so its pointer to the view is cleared before the
    // test ends.
    GetVordruck(2)->ClearEditView();
    // The exchange empties the editor's field first and then releases the use it held, so the
    // editor is not left pointing at a form whose use is gone.
    ReleaseEntity(std::exchange(editor->fEntity, nullptr));
}


// The change command with the program's own editor (view 2901), left by a
// timer as a person would leave it: OK stores the editor's values, Cancel
// puts every form back, and the editor opens again and again on the forms
// of the table.
TEST_F(FormPrinting, TheChangeCommandsEditorStoresOnOKPutsBackOnCancelAndOpensAgain)
{
    {
        ModalAnswerer answers;
        InitUFormPrinting();
    }
    FormsFolder().path = ZENTAVO_FORMS_DIR;
    ScanFormFiles();
    const int16_t current = res::CurResFile();
    (void)UseApplicationResources();
    // DoIt does not return until the editor is left, so the timer is started first and acts from
    // inside the editor's event loop. It types the offset and leaves with the given button.
    auto change = [&](int32_t offset, uint32_t button) {
        bool reached = false;
        QTimer::singleShot(50, [&reached, offset, button] {
            // Finds the open editor by looking for the form that has a view. Kinds without a form
            // in the table give null and are passed over.
            for (int16_t kind = 2; kind <= 11; ++kind) {
                TVordruck* form = GetVordruck(kind);
                auto* editor = form != nullptr ? dynamic_cast<TVordruckView*>(form->fEditView) : nullptr;
                if (editor == nullptr)
                    continue;
                // Stays false if no editor is open when the timer fires, or if it shows another
                // kind, and the check after the command then fails.
                reached = kind == 9;
                if (auto* number = dynamic_cast<TNumberText*>(editor->FindSubView(ui::FourCC("hOFS"))))
                    number->SetValue(offset, true);
                try {
                    // Caught right here on failure, because an exception must not pass through
                    // Qt's event handling.
                    editor->Dismiss(button);
                } catch (...) {
                    ADD_FAILURE() << "the editor is not left: " << CaughtFailure(std::current_exception()).error;
                }
                // One editor is open at a time, and after Dismiss the forms may have changed, so
                // the search stops here.
                return;
            }
        });
        ModalAnswerer answers;
        auto* command = new TChangeVordruckeCommand();
        command->InitChangeVordruckeCommand(2040, nullptr, nullptr, nullptr);
        try {
            command->DoIt();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the forms cannot be changed: " << failure.error << ", message " << failure.message;
        }
        command->Free();
        EXPECT_TRUE(reached) << "the editor starts on kind 9";
    };
    // The button codes have four characters, so OK is filled up with two blanks.
    change(7, ui::FourCC("OK  "));
    ASSERT_NE(GetVordruck(9), nullptr);
    EXPECT_EQ(GetVordruck(9)->fHorizontalOffset, 7);
    EXPECT_EQ(GetVordruck(9)->fEditView, nullptr) << "the editor is closed";
    // Reads a second object from the database. The 7 in the table's form alone would not show that
    // OK stored it.
    TVordruck* stored = LoadVordruck(9);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fHorizontalOffset, 7) << "stored";
    ReleaseEntity(stored);
    // Types 12 and cancels. The offset must still be the 7 stored before, and the editor coming up
    // a second time shows that the first round left the forms usable.
    change(12, ui::FourCC("CNCL"));
    ASSERT_NE(GetVordruck(9), nullptr);
    EXPECT_EQ(GetVordruck(9)->fHorizontalOffset, 7) << "cancelled, the form is put back";
    EXPECT_EQ(GetVordruck(9)->GetKind(), 9);
    res::UseResFile(current);
}

} // namespace

// ---- the DTAUS accompanying notes

namespace {

// Makes the note of one set. The check sums are those of count equal orders: for two, twice
// 2787777 as the sum of accounts and twice 37040044 as the sum of bank codes. The cents are the
// total of the set and are not multiplied.
DTANoteData Note(int16_t set, int32_t count, double cents, const std::string& reference, WaehrungCode currency)
{
    DTANoteData note;
    note.setNumber = set;
    note.referenz = reference;
    note.kopf.lastschrift = false;
    note.kopf.bankleitzahl = "37040044";
    note.kopf.kundenName = "Gimme your Money AG";
    note.kopf.erstellung = kPrintDay;
    note.kopf.kontonummer = "7828970037";
    note.kopf.referenz = reference;
    note.kopf.waehrung = currency;
    note.summen = {count, 2787777LL * count, 37040044LL * count, cents};
    return note;
}

// The check of a file's bytes with no windows.
class TNoteCheck : public TDTACheckCommand {
    MA_DECLARE_CLASS(TNoteCheck)
public:
    // Without a window the results stay in fCheckedSets, where the test reads them.
    TWindow* OpenResultsWindow(DTACheckedSet&) override { return nullptr; }
};
MA_DEFINE_CLASS(TNoteCheck, TDTACheckCommand)

} // namespace

class DTANotes : public FormPrinting {
protected:
    void SetUp() override
    {
        FormPrinting::SetUp();
        // A skip in the base class leaves its SetUp alone and comes back here. Without this test
        // the account would be saved with no database.
        if (IsSkipped())
            return;
        InitUDTA();
        // Stores an own account with the same name, bank code and number as the notes' header.
        own_ = new TEigenkonto();
        own_->IEigenkonto(0, nullptr);
        own_->PrepareNew();
        own_->SetBezeichnung("Gimme your Money AG");
        own_->SetBankKennung("37040044");
        own_->SetKontonummer("7828970037");
        own_->Save(nullptr, 0);
    }
    void TearDown() override
    {
        // Still null after a skip. The account is released before the base class closes the
        // database.
        if (own_ != nullptr)
            ReleaseEntity(own_);
        FormPrinting::TearDown();
    }
    // Prints the notes as one job into `file`.
    fs::path PrintNotes(const std::vector<DTANoteData>& notes, const std::string& file)
    {
        const fs::path pdf = folder_ / file;
        SetDefaultPdfOutputFile(pdf.string());
        auto* handler = new TDTAPrintHandler();
        ModalAnswerer answers;
        try {
            handler->InitDTAPrintHandler(nullptr, kDTANoteAlert);
            if (auto* job = dynamic_cast<TCarbonPrintJob*>(handler->fPrintInfo))
                EXPECT_EQ(ui::PMSetOutputFile(job->fPrintSettings, pdf.string()), 0);
            for (const DTANoteData& note : notes)
                handler->AddNote(note);
            // All notes have been added by now, so they go out as one job with one print dialog.
            handler->PrintNotes();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the notes did not print: " << failure.error << ", message " << failure.message;
        }
        // Kept in the fixture because the answerer ends with this function, and the tests count
        // alerts and dialogs afterwards.
        alerts_ = answers.fAlerts;
        printDialogs_ = answers.fPrintDialogs;
        return pdf;
    }
    TEigenkonto* own_ = nullptr;
    int printDialogs_ = 0;
};

TEST_F(DTANotes, ThreeSetsPrintAsOneJobOfThreePagesInTheirOrder)
{
    const fs::path pdf = PrintNotes({Note(1, 2, 22025, "0000000041", kWaehrungEUR),
                                     Note(2, 1, 1, "0000000042", kWaehrungEUR),
                                     Note(3, 5, 1234567, "0000000043", kWaehrungEUR)},
                                    "notes.pdf");
    ASSERT_EQ(PdfPageCount(pdf), 3);
    EXPECT_EQ(printDialogs_, 1) << "one job";
    ASSERT_EQ(alerts_.size(), 1u) << "alert 2704 before the notes";
    // The sums are the cents of each note in German notation: 22025 gives 220,25, a single cent
    // 0,01 and 1234567 gives 12.345,67.
    const struct {
        const char* set;
        const char* count;
        const char* sum;
        const char* reference;
    } pages[] = {{"1", "2", "220,25", "0000000041"}, {"2", "1", "0,01", "0000000042"},
                 {"3", "5", "12.345,67", "0000000043"}};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::vector<std::string> lines = PdfLines(pdf, page);
        const std::string text = JoinLines(lines);
        const auto& want = pages[page - 1];
        EXPECT_TRUE(HasLine(lines, std::string("Dateinummer: ") + want.set)) << text;
        EXPECT_TRUE(HasLine(lines, std::string("Anzahl der Datensätze C: ") + want.count)) << text;
        // Searched within the page's text, as the sum need not stand on a line of its own.
        EXPECT_NE(text.find(want.sum), std::string::npos) << text;
        EXPECT_TRUE(HasLine(lines, std::string("Referenznummer: ") + want.reference)) << text;
        EXPECT_TRUE(HasLine(lines, "Auftraggeber: Gimme your Money AG")) << text;
    }
}

TEST_F(DTANotes, ARunWithoutWrittenSetsPrintsNothingAndTheCurrencyBoxFollowsTheSet)
{
    const fs::path pdf = folder_ / "none.pdf";
    SetDefaultPdfOutputFile(pdf.string());
    auto* writer = new TDTAOutputHandler();
    writer->InitDTAOutputHandler();
    {
        ModalAnswerer answers;
        // The print handler is there but no note has been added, as when no set could be written.
        // PrintNotes must then show no alert and no dialog and write no file.
        ASSERT_TRUE(writer->EnsurePrintHandler());
        writer->PrintNotes();
        EXPECT_TRUE(answers.fAlerts.empty());
        EXPECT_EQ(answers.fPrintDialogs, 0);
    }
    writer->Free();
    EXPECT_FALSE(fs::exists(pdf)) << "every set failed: no print";

    auto* handler = new TDTAPrintHandler();
    // Prints nothing: this handler is made just to fill its form view and look at the boxes.
    handler->InitDTAPrintHandler(nullptr, -1);
    handler->AddNote(Note(1, 1, 100, "1", kWaehrungDEM));
    handler->AddNote(Note(2, 1, 100, "2", kWaehrungEUR));
    // A currency that is neither marks nor Euro; the third row below expects the Euro box for it.
    handler->AddNote(Note(3, 1, 100, "3", TextToWaehrungCode("USD")));
    ASSERT_NE(handler->fFormView, nullptr);
    auto box = [&](const char* id) {
        auto* check = dynamic_cast<TCheckBox*>(handler->fFormView->FindSubView(res::MakeResType(id)));
        // A box that is not in the view counts as unchecked, so a missing one fails where a mark
        // is expected.
        return check != nullptr && check->IsChecked();
    };
    const bool expected[][2] = {{true, false}, {false, true}, {false, true}};
    for (int32_t note = 1; note <= 3; ++note) {
        SCOPED_TRACE(note);
        // Pages count from 1 and all of them are filled into the same view. Going from page 1 to
        // page 2 must therefore clear the DM box as well as set the Euro box.
        handler->FillPage(note);
        EXPECT_EQ(box("wDEM"), expected[note - 1][0]);
        EXPECT_EQ(box("wEUR"), expected[note - 1][1]);
    }
    handler->Free();
}

// A page of the PDF as a grey image (pdftoppm, 144 dots per inch): its
// width, height and one byte per pixel.
struct GreyPage {
    // A width of 0 means that no usable image was read; inkBeforeTitles checks for it.
    int width = 0, height = 0;
    std::string pixels;
};
GreyPage RenderGrey(const fs::path& pdf, int page, const fs::path& stem)
{
    const std::string n = std::to_string(page);
    OutputOf("/usr/bin/pdftoppm -gray -r 144 -f " + n + " -l " + n + " -singlefile '" + pdf.string() + "' '" +
             stem.string() + "'");
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    GreyPage grey;
    in >> magic >> grey.width >> grey.height >> maxValue;
    // Takes the one white space byte after the header. The pixels begin right behind it, and
    // reading with >> would swallow leading pixels that look like blanks.
    in.get();
    // P5 is the binary grey format, and a maximum of 255 means one byte per pixel, on which the
    // size below relies.
    if (magic != "P5" || maxValue != 255 || grey.width <= 0 || grey.height <= 0)
        return {};
    grey.pixels.resize(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
    in.read(grey.pixels.data(), static_cast<std::streamsize>(grey.pixels.size()));
    return grey;
}

// The currency boxes of the note as printed: on the page of a set in marks
// the box before "DM" carries more ink than on the page of a euro set, and
// the box before "Euro" the other way round. The boxes are found by their
// titles' word boxes (pdftotext -bbox) on one line.
TEST_F(DTANotes, TheMarkedCurrencyBoxIsInkedOnThePrintedPage)
{
    if (!fs::exists("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "poppler-utils are not installed";
    const fs::path pdf =
        PrintNotes({Note(1, 1, 100, "1", kWaehrungDEM), Note(2, 1, 100, "2", kWaehrungEUR)}, "boxes.pdf");
    ASSERT_EQ(PdfPageCount(pdf), 2);
    // Dark pixels in the square before each title: [DM, Euro].
    auto inkBeforeTitles = [&](int page) -> std::array<int, 2> {
        // Looks for a pair: "DM" with "Euro" to its right and less than 3 points apart in height.
        // Either word alone could also stand elsewhere on the page.
        const std::vector<Word> words = PageWords(pdf, page);
        const Word* dm = nullptr;
        const Word* euro = nullptr;
        for (const Word& a : words)
            for (const Word& b : words)
                if (a.text == "DM" && b.text == "Euro" && std::abs(a.yMin - b.yMin) < 3 && b.xMin > a.xMin) {
                    dm = &a;
                    euro = &b;
                }
        if (dm == nullptr || euro == nullptr) {
            ADD_FAILURE() << "the box titles are not on page " << page << ":\n" << PdfText(pdf, page);
            return {-1, -1};
        }
        const GreyPage grey = RenderGrey(pdf, page, folder_ / ("boxes-" + std::to_string(page)));
        if (grey.width == 0) {
            ADD_FAILURE() << "pdftoppm gave no image";
            return {-1, -1};
        }
        // Counts dark pixels in a field 18 points high around the title's middle, from 24 points
        // to 1 point before its left edge, where the box stands.
        auto ink = [&](const Word& title) {
            int dark = 0;
            const double mid = (title.yMin + title.yMax) / 2;
            for (double y = mid - 9; y <= mid + 9; y += 0.5)
                for (double x = title.xMin - 24; x < title.xMin - 1; x += 0.5) {
                    // At 144 dots per inch a point is two pixels, so the steps of half a point go
                    // from pixel to pixel and the coordinates are doubled.
                    const int px = static_cast<int>(x * 2), py = static_cast<int>(y * 2);
                    // The field may reach over the edge of the page, so the bounds are checked
                    // before the pixel is read. Values below 128 count as dark.
                    if (px >= 0 && py >= 0 && px < grey.width && py < grey.height &&
                        static_cast<uint8_t>(grey.pixels[static_cast<size_t>(py) * grey.width + px]) < 128)
                        ++dark;
                }
            return dark;
        };
        return {ink(*dm), ink(*euro)};
    };
    const std::array<int, 2> marks = inkBeforeTitles(1);
    const std::array<int, 2> euros = inkBeforeTitles(2);
    // Compares the same box on two pages. Its frame is printed on both, so the difference comes
    // from the mark, and no fixed number of pixels is needed.
    EXPECT_GT(marks[0], euros[0]) << "the box before DM is marked on the page of the set in marks";
    EXPECT_GT(euros[1], marks[1]) << "the box before Euro is marked on the page of the euro set";
}

TEST_F(DTANotes, TheNoteOfTheCheckWindowEqualsTheNoteAfterWriting)
{
    // A set as the writer builds it, and the note it keeps.
    DTAKopf kopf;
    kopf.bankleitzahl = "37040044";
    kopf.kundenName = "Gimme your Money AG";
    kopf.erstellung = kPrintDay;
    kopf.kontonummer = "7828970037";
    kopf.referenz = "0000000007";
    kopf.waehrung = kWaehrungEUR;
    DTAPosten posten;
    posten.empfaengerBLZ = "37040044";
    posten.empfaengerKonto = "2787777";
    posten.textschluessel = "51000";
    posten.cents = 22025;
    posten.eigeneBLZ = "37040044";
    posten.eigenesKonto = "7828970037";
    posten.empfaengerName = "PETER & MAY GMBH";
    posten.auftraggeberName = "GIMME YOUR MONEY AG";
    posten.verwendungszweck = {"RECHNUNG 4711"};
    // With a single order the check sums are that order's own account number and bank code, and
    // its 22025 cents are the total.
    DTASummen summen{1, 2787777, 37040044, 22025};
    std::string set = DTAARecord(kopf) + DTACRecord(posten) + DTAERecord(summen, kWaehrungEUR);
    // Turns the finished set into the characters of the file. The check below gets a read table to
    // turn them back.
    MapDTACharacters(set, kDTAWriteTable);
    DTANoteData written;
    written.setNumber = 1;
    written.referenz = kopf.referenz;
    written.kopf = kopf;
    written.summen = summen;

    auto* check = new TNoteCheck();
    check->InitDTACheckCommand(cDTACheck);
    try {
        // The span looks into set without copying it, so the string has to stay unchanged during
        // the check.
        check->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(set.data()), set.size()), kDTAReadTable1,
                          "DTAUS1");
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ADD_FAILURE() << "the check failed: " << failure.error << " " << ui::GetParamText(2) << ": "
                      << ui::GetParamText(0) << " / " << ui::GetParamText(1);
    }
    if (check->fCheckedSets.size() != 1u) {
        // Freed before FAIL leaves the test. The size is checked first because the next step reads
        // element 0.
        check->Free();
        FAIL() << "no set checked";
    }
    // The note is made while the command still holds the checked sets; after Free they must not be
    // read.
    const DTANoteData checked = NoteFromCheckedSet(check->fCheckedSets[0]);
    check->Free();

    const fs::path afterWriting = PrintNotes({written}, "written.pdf");
    const fs::path fromCheck = PrintNotes({checked}, "checked.pdf");
    ASSERT_EQ(PdfPageCount(afterWriting), 1);
    ASSERT_EQ(PdfPageCount(fromCheck), 1);
    // Compares the whole text of the page, so any field that the check fills in differently shows
    // up.
    EXPECT_EQ(PdfText(fromCheck, 1), PdfText(afterWriting, 1));
    // Two blank pages would be equal too; finding the sum proves that the note was filled in.
    EXPECT_NE(PdfText(fromCheck, 1).find("220,25"), std::string::npos);
}

} // namespace UFormPrintHandlers_test
