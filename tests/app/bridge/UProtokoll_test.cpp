// The protocol of a run: its kind filter and detail lines, the row limit of
// the view, and the saved file, read back through iconv from Mac Roman,
// written by the safe save (mode 0600, an old file whole after a failed
// write).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UDocument.h"
#include "UFailure.h"
#include "UProtokollHandler.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/Events.h"
#include "ui/FileDialogs.h"

namespace bridge_protokoll_test {

namespace fs = std::filesystem;

// Gives each test a protocol view without a window and a folder of its own. Add fills the view,
// Rows reads back what it shows, and SaveAs sends it through the document's save path with the
// file dialog answered by a hook.
class BridgeProtokoll : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a platform already chosen in the environment. Qt reads the
        // variable when the application is created, so it must be set before InitApplication.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitApplication();
    }
    void SetUp() override
    {
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
        fView = static_cast<THBCIProtokollView*>(NewObjectOfClass(&THBCIProtokollView::ClassRef()));
        fView->InitProtokollView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 300});
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/bridge-protokoll-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        // Both hooks outlast the test object, so they are taken out here; otherwise the next test
        // would save with this one's answers or errors.
        files::SetWriteStepHook({});
        ui::SetPutFileHook({});
        fView->Free();
        res::CloseResFile(fResources);
        fs::remove_all(fFolder);
    }
    // The text is handed on as Mac Roman bytes without conversion. The item is passed to the view
    // and not freed here.
    void Add(int16_t kind, bool detail, const std::string& macRoman, bool bankMessage = false)
    {
        auto* item = static_cast<THBCIProtokollItem*>(NewObjectOfClass(&THBCIProtokollItem::ClassRef()));
        item->InitProtokollItem(kind, detail, macRoman, bankMessage);
        fView->AddItem(item);
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        // Rows count from 1, and hidden lines have none, so this is the list as the user sees it.
        for (int16_t row = 1; row <= fView->fRowCount; ++row)
            rows.push_back(fView->GetTypeSelectText(row));
        return rows;
    }
    // Saves the protocol under a new name as the window's save button does.
    TMAException SaveAs(const std::string& path)
    {
        // The path is captured by value because the hook stays installed after SaveAs has
        // returned.
        ui::SetPutFileHook([path](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = path;
            answer.replacing = fs::exists(path);
            return 0;
        });
        auto* document = static_cast<THBCIProtokollDocument*>(NewObjectOfClass(&THBCIProtokollDocument::ClassRef()));
        document->InitProtokollDocument(fView);
        // An error of 0 stands for success. A failure is caught and returned instead of thrown on,
        // so the document is freed in both cases.
        TMAException failure{0, 0};
        try {
            document->Save(kSaveAsCommand, true, false);
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        document->Free();
        return failure;
    }
    static std::string Run(const std::string& command)
    {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        // This text matches none of the expected outputs, so a command that could not be started
        // fails the comparison.
        if (pipe == nullptr)
            return "no pipe";
        std::array<char, 4096> chunk{};
        size_t n;
        // Collects the output until fread returns 0; append takes the byte count, so zero bytes
        // would not cut the text short.
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            output.append(chunk.data(), n);
        pclose(pipe);
        return output;
    }
    int16_t fResources = 0;
    THBCIProtokollView* fView = nullptr;
    std::string fFolder;
};

TEST_F(BridgeProtokoll, TheFilterShowsKindsAndDetailLinesAsAsked)
{
    Add(kProtokollHinweis, false, "Verbindung aufgebaut");
    Add(kProtokollErfolg, false, "0010: Nachricht entgegengenommen");
    Add(kProtokollWarnung, true, "3060: Teilweise liegen Warnungen vor");
    Add(kProtokollFehler, false, "9050: Die Nachricht enthaelt Fehler");
    Add(kProtokollFehler, true, "9210: Auftrag abgelehnt");
    // A new protocol hides detail lines.
    EXPECT_FALSE(fView->ShowsDetails());
    // The steps build on one another: each call changes the one kind it names and sets the detail
    // switch, while the other kinds stay as the step before left them. That is why errors are
    // still hidden in "messages off".
    const struct {
        const char* what;
        int16_t kind;
        bool on, details;
        std::vector<std::string> rows;
    } steps[] = {
        {"new", kProtokollHinweis, true, false,
         {"Verbindung aufgebaut", "0010: Nachricht entgegengenommen", "9050: Die Nachricht enthaelt Fehler"}},
        {"details on", kProtokollFehler, true, true,
         {"Verbindung aufgebaut", "0010: Nachricht entgegengenommen", "3060: Teilweise liegen Warnungen vor",
          "9050: Die Nachricht enthaelt Fehler", "9210: Auftrag abgelehnt"}},
        {"errors off", kProtokollFehler, false, true,
         {"Verbindung aufgebaut", "0010: Nachricht entgegengenommen", "3060: Teilweise liegen Warnungen vor"}},
        {"messages off", kProtokollHinweis, false, true,
         {"0010: Nachricht entgegengenommen", "3060: Teilweise liegen Warnungen vor"}},
        {"all on again", kProtokollHinweis, true, true, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        fView->SetKindFilter(step.kind, step.on, step.details);
        // The last step needs a second call, since errors are still switched off from before. Its
        // row list is empty because the number of rows and the mask are checked instead.
        if (std::string(step.what) == "all on again") {
            fView->SetKindFilter(kProtokollFehler, true, true);
            EXPECT_EQ(Rows().size(), 5u);
            EXPECT_EQ(fView->KindMask(), kProtokollAllKinds);
        } else {
            EXPECT_EQ(Rows(), step.rows);
        }
    }
    // A line added while a filter is active gets a row only when shown.
    fView->SetKindFilter(kProtokollWarnung, false, false);
    // With warnings and details off three of the five lines are shown. The new warning adds no row
    // and the new success line adds one, while the item list grows by both, to seven.
    const size_t before = Rows().size();
    Add(kProtokollWarnung, false, "3076: Starke Kundenauthentifizierung noetig");
    Add(kProtokollErfolg, false, "0020: Auftrag ausgefuehrt");
    EXPECT_EQ(Rows().size(), before + 1);
    EXPECT_EQ(Rows().back(), "0020: Auftrag ausgefuehrt");
    EXPECT_EQ(fView->AllItems().size(), 7u);
    // The errors added above count although a filter can hide them, and a line counts as a bank
    // message only through its flag, not through its kind.
    EXPECT_TRUE(fView->HasErrors());
    EXPECT_FALSE(fView->HasBankMessages());
    Add(kProtokollHinweis, false, "Bitte beachten Sie unsere neuen Preise", true);
    EXPECT_TRUE(fView->HasBankMessages());
}

TEST_F(BridgeProtokoll, LinesPastTheLastRowAreKeptWithoutARow)
{
    // Three lines more than the limit show that the surplus is kept as items while the row count
    // stands still.
    for (int32_t i = 0; i < kProtokollMaxRows + 3; ++i)
        Add(kProtokollErfolg, false, "0010: Zeile " + std::to_string(i));
    EXPECT_EQ(fView->fRowCount, kProtokollMaxRows);
    EXPECT_EQ(fView->AllItems().size(), static_cast<size_t>(kProtokollMaxRows) + 3);
    // Rows count from 1 but the texts from 0, so the last row shows the line numbered one below
    // the limit. The first lines keep their rows and the later ones go without.
    EXPECT_EQ(fView->GetTypeSelectText(kProtokollMaxRows), "0010: Zeile " + std::to_string(kProtokollMaxRows - 1));
    // Rebuilding the rows keeps the limit too.
    fView->SetKindFilter(kProtokollFehler, false, false);
    // Hiding errors removes none of these success lines, so the rebuild again meets more lines
    // than there may be rows.
    EXPECT_EQ(fView->fRowCount, kProtokollMaxRows);
}

TEST_F(BridgeProtokoll, TheSavedFileHoldsTheShownLinesInMacRomanWithCarriageReturns)
{
    // The check relies on an outside converter, so that the encoding is not tested against the
    // program's own tables.
    if (system("command -v iconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "iconv is not installed";
    // Mac Roman: 0x8A is a with diaeresis, 0xA7 sharp s, 0xDB the euro sign.
    Add(kProtokollErfolg, false, "0010: Auftrag \x8A" "ber 12,50 \xDB ausgef\x9F" "hrt");
    // A detail line, hidden in a new protocol, and so expected to be absent from the file.
    Add(kProtokollWarnung, true, "3060: versteckt");
    // The literal is split after the escape because "e" is a hex digit too and would otherwise be
    // read as part of it.
    Add(kProtokollFehler, false, "9050: Stra\xA7" "e fehlt");
    const std::string path = fFolder + "/Protokoll.txt";
    EXPECT_EQ(SaveAs(path).error, 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file; the mask leaves just the permission bits of the
    // mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Each line ends with a carriage return, the last one included, and iconv passes these through
    // unchanged.
    EXPECT_EQ(Run("iconv -f MACINTOSH -t UTF-8 '" + path + "'"),
              "0010: Auftrag äber 12,50 € ausgeführt\r"
              "9050: Straße fehlt\r");
}

TEST_F(BridgeProtokoll, AFailedWriteLeavesTheOldFileWhole)
{
    Add(kProtokollErfolg, false, "0010: neu");
    const std::string path = fFolder + "/Protokoll.txt";
    {
        // The unnamed stream is closed at the end of the statement, so the old content is on disk
        // before the save begins.
        std::ofstream(path, std::ios::binary) << "alter Inhalt";
    }
    // Only the write step reports a full disk; the other steps return 0 and go on as usual.
    files::SetWriteStepHook([](files::WriteStep step, const std::string&) {
        return step == files::WriteStep::kWrite ? ENOSPC : 0;
    });
    EXPECT_NE(SaveAs(path).error, 0);
    files::SetWriteStepHook({});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "alter Inhalt");
    std::vector<std::string> names;
    // The old file must be the only entry left: a temporary file remaining after the failed save
    // would show up here.
    for (const auto& entry : fs::directory_iterator(fFolder))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Protokoll.txt"});
}

TEST_F(BridgeProtokoll, TheTitleNamesTheProtocolsDateAndTime)
{
    // The expected title is in local time, so the zone is fixed first, and tzset makes the C
    // library take it over.
    setenv("TZ", "UTC", 1);
    tzset();
    // The first number is a midnight in UTC; nine hours and seven minutes later the time reads
    // "0907", with leading zeros and no separator.
    EXPECT_EQ(ProtokollTitle(1765843200 + 9 * 3600 + 7 * 60), "Protokoll 20251216 0907");
}

} // namespace bridge_protokoll_test
