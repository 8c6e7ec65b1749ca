// `zentavo --import FILE` with a backup that was cut off, through the
// program's own start: the alert names the parser's line and cause, and
// nothing of the backup is stored. At the first start the database the
// start makes for the import stays as a start without a file leaves it;
// into a database that exists every table keeps its rows. Files that are
// no kind the program reads, under the names of the kinds it does, are
// refused with an alert that says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "files/FileSpecs.h"

namespace backupimportatstarttest {

using namespace programuser;

std::string Home()
{
    const char* home = std::getenv("ZENTAVO_PROGRAM_HOME");
    return home != nullptr ? home : "";
}

// The file a case imports lies in its home under this name.
std::string GivenFile()
{
    std::ifstream in(Home() + "/given.txt");
    std::string path;
    std::getline(in, path);
    return path;
}

// The program's database once the case ran, noted for the parent.
void NoteTheDatabase()
{
    std::ofstream(Home() + "/database.txt") << StartDatabasePath() << "\n";
}

TEST(BackupImportAtStart, DISABLED_StartWithoutAFile)
{
    const int status = RunProgram([](TZentavoApplication&) {
        EXPECT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        NoteTheDatabase();
    });
    EXPECT_EQ(status, 0);
}

TEST(BackupImportAtStart, DISABLED_ImportTheGivenFile)
{
    // A later start's login is answered, as its user would.
    AnsweringStartLogin() = true;
    const int status = RunProgram([](TZentavoApplication&) { NoteTheDatabase(); }, {"--import", GivenFile()});
    AnsweringStartLogin() = false;
    EXPECT_EQ(status, 0);
}

// A backup of 2,000 categories, as the writer lays it out, cut in half.
std::string CutBackup()
{
    std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r<Zentavo>\r"
                           "\t<Formatversion>1</Formatversion>\r";
    for (int i = 1; i <= 2000; ++i)
        document += "\t<Kategorie>\r\t\t<Bezeichnung>Kategorie " + std::to_string(i) + "</Bezeichnung>\r\t</Kategorie>\r";
    document += "</Zentavo>\r";
    return document.substr(0, document.size() / 2);
}

struct ProgramHome {
    testfiles::TempFolder folder;

    void Give(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder.File(name), std::ios::binary) << bytes;
        std::ofstream(folder.File("given.txt")) << folder.File(name) << "\n";
    }
    ChildRun Run(const std::string& test, const std::string& output)
    {
        return RunInChild("BackupImportAtStart.DISABLED_" + test, folder.Path(), output);
    }
    std::string Database()
    {
        std::ifstream in(folder.File("database.txt"));
        std::string path;
        std::getline(in, path);
        return path;
    }
};

// The alerts a child's run showed.
std::vector<std::string> Alerts(const std::string& output)
{
    std::vector<std::string> alerts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("alert: ", 0) == 0)
            alerts.push_back(line.substr(7));
    return alerts;
}

// What xmllint says of the cut backup (with LF for its CR), read whole and
// as a stream as the import reads it.
std::string XmllintSays(std::string document)
{
    for (char& c : document)
        if (c == '\r')
            c = '\n';
    testfiles::TempFolder folder;
    const std::string path = folder.File("cut.xml");
    std::ofstream(path, std::ios::binary) << document;
    return OutputOf("xmllint --noout '" + path + "' 2>&1; xmllint --stream --noout '" + path + "' 2>&1");
}

// The one alert that refuses the cut backup: the reason that nothing was
// imported, and xmllint's line and cause.
void ExpectTheRefusal(const ChildRun& run)
{
    const std::string xmllint = XmllintSays(CutBackup());
    std::smatch fault;
    ASSERT_TRUE(std::regex_search(xmllint, fault, std::regex(":([0-9]+): parser error : ([^\n]+)"))) << xmllint;
    int refusals = 0;
    for (const std::string& alert : Alerts(run.output)) {
        if (alert.find("(-25080)") == std::string::npos)
            continue;
        ++refusals;
        EXPECT_NE(alert.find("nichts wurde importiert"), std::string::npos) << alert;
        std::smatch said;
        ASSERT_TRUE(std::regex_search(alert, said, std::regex("Zeile ([0-9]+): (.+)$"))) << alert;
        EXPECT_EQ(said[1], fault[1]) << alert << "\n" << xmllint;
        EXPECT_NE(xmllint.find("parser error : " + said[2].str()), std::string::npos) << alert << "\n" << xmllint;
    }
    EXPECT_EQ(refusals, 1) << run.output;
}

TEST(BackupImportAtStart, ACutBackupAtTheFirstStartLeavesTheNewDatabaseEmpty)
{
    if (::access("/usr/bin/sqlite3", X_OK) != 0 || OutputOf("command -v xmllint").empty())
        GTEST_SKIP() << "the sqlite3 program or xmllint is not installed";
    ProgramHome plain;
    const ChildRun made = plain.Run("StartWithoutAFile", "plain.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string fresh = RowCounts(plain.Database());
    ASSERT_FALSE(fresh.empty()) << made.output;

    ProgramHome first;
    first.Give("sicherung.xml", CutBackup());
    const ChildRun imported = first.Run("ImportTheGivenFile", "import.txt");
    EXPECT_EQ(imported.status, 0) << imported.output;
    ExpectTheRefusal(imported);
    EXPECT_EQ(RowCounts(first.Database()), fresh) << "as a first start without a file leaves it\n" << imported.output;
}

TEST(BackupImportAtStart, ACutBackupIntoTheDatabaseChangesNoTable)
{
    if (::access("/usr/bin/sqlite3", X_OK) != 0 || OutputOf("command -v xmllint").empty())
        GTEST_SKIP() << "the sqlite3 program or xmllint is not installed";
    ProgramHome home;
    const ChildRun made = home.Run("StartWithoutAFile", "first.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string before = RowCounts(home.Database());
    ASSERT_FALSE(before.empty()) << made.output;

    home.Give("sicherung.xml", CutBackup());
    const ChildRun imported = home.Run("ImportTheGivenFile", "import.txt");
    EXPECT_EQ(imported.status, 0) << imported.output;
    ExpectTheRefusal(imported);
    EXPECT_EQ(RowCounts(home.Database()), before) << imported.output;
}

// Random bytes under each name the import tells kinds by: the start's
// database takes the import, which refuses the file with an alert that
// says what is wrong with it (no alert without its reason).
TEST(BackupImportAtStart, RandomBytesOfEveryKindAreRefusedWithTheirReason)
{
    const std::string bytes = testfiles::NoiseBytes(3000, 88172645u);
    ProgramHome home;
    const ChildRun made = home.Run("StartWithoutAFile", "first.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    const struct {
        const char* name;
        const char* reason; // as the alert gives it, with the error number
    } kinds[] = {
        {"umsaetze.sta", "weil die Datei keine Ums\xC3\xA4tze in einer Form enth\xC3\xA4lt, die das Programm lesen kann (-25081)"},
        {"umsaetze.mt940", "weil die Datei keine Ums\xC3\xA4tze in einer Form enth\xC3\xA4lt, die das Programm lesen kann (-25081)"},
        {"zahlungen.dta", "weil die Datei keine Ums\xC3\xA4tze in einer Form enth\xC3\xA4lt, die das Programm lesen kann (-25081)"},
        {"sicherung.xml", "weil die Datei keine vollst\xC3\xA4ndige Sicherung einer Datenbank ist; nichts wurde importiert (-25080)"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        home.Give(kind.name, bytes);
        const ChildRun imported = home.Run("ImportTheGivenFile", std::string(kind.name) + ".txt");
        EXPECT_EQ(imported.status, 0) << imported.output;
        const std::vector<std::string> alerts = Alerts(imported.output);
        ASSERT_EQ(alerts.size(), 1u) << imported.output;
        EXPECT_NE(alerts[0].find(kind.reason), std::string::npos) << alerts[0];
        // What is wrong in the reader's words beside it.
        const std::string explanation = alerts[0].substr(alerts[0].find(" | ") + 3);
        EXPECT_NE(explanation.find_first_not_of(' '), std::string::npos) << alerts[0];
    }
}

} // namespace backupimportatstarttest
