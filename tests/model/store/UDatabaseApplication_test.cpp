// The database application's opening and creating of database files, with
// the failures it reports, and its file-name helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"
#include "StandInApplication.h"

namespace {

// An empty old extension means that whatever follows the last dot is replaced, while a named one
// is taken off if the name ends with it. "Konten.txt" with "csv" named therefore keeps its own
// ending and becomes "Konten.txt.xml".
TEST(DatabaseApplicationNames, ExtensionsOfTheSaveDialogsName)
{
    struct Case {
        const char* name;
        const char* oldExtension;
        const char* newExtension;
        const char* result;
    };
    // Edge rows: a dot with nothing behind it is not an extension, so "Konten." keeps its dot and
    // gains another. "Konten.2024.txt" loses just its last part. An empty new extension adds no
    // dot, giving "Konten".
    const Case cases[] = {
        {"Konten.txt", "", "xml", "Konten.xml"},
        {"Konten", "", "xml", "Konten.xml"},
        {"Konten.", "", "xml", "Konten..xml"},
        {"Konten.2024.txt", "", "sta", "Konten.2024.sta"},
        {"Konten.txt", "csv", "xml", "Konten.txt.xml"},
        {"Konten.csv", "csv", "xml", "Konten.xml"},
        {"Konten.txt", "", "", "Konten"},
        {".txt", "", "xml", ".xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplacedFileNameExtension(c.name, c.oldExtension, c.newExtension), c.result) << c.name;
}

TEST(DatabaseApplicationNames, TextFileExtensions)
{
    struct Case {
        const char* name;
        const char* extension;
        bool has;
    };
    // Letter case does not matter on either side, but the dot must be there and something must
    // stand before it. ".txt" and "txt" have no extension by this rule, and in "umsatz.txt.bak"
    // the last part is what counts.
    const Case cases[] = {
        {"umsatz.txt", "txt", true},  {"UMSATZ.TXT", "txt", true}, {"umsatz.Text", "text", true},
        {".txt", "txt", false},       {"txt", "txt", false},       {"umsatz.txt.bak", "txt", false},
        {"umsatztxt", "txt", false},  {"a.txt", "TXT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasExtension(c.name, c.extension), c.has) << c.name << " " << c.extension;
}

// A database whose creation can be made to fail at its last step.
class TFailingDatabase : public TCTreeDatabase {
    MA_DECLARE_CLASS(TFailingDatabase)
public:
    // Raises a store failure after the files have been made, so that the caller has a
    // half-finished database to clear away. With the flag off it does nothing; the base class is
    // not called either way.
    void AfterOpenOrCreate(int16_t) override
    {
        if (failCreation)
            Failure(kStoreCannotOpen, DatabaseErrorMessage);
    }
    // No windows here: the application object is not started.
    TIndicatorEvtHandler* MakeRebuildIndicator() override { return nullptr; }
    // Counted before the call is passed on, so a rebuild that fails is counted too.
    void RebuildDatabase(bool variant, bool reapply) override
    {
        ++rebuilds;
        TCTreeDatabase::RebuildDatabase(variant, reapply);
    }
    // Adds one letter for each try, "R" when rebuilding and "o" when not, before the real opening
    // runs. A try that fails still leaves its letter.
    void OpenDatabaseFiles(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode) override
    {
        opens += rebuild ? "R" : "o";
        TCTreeDatabase::OpenDatabaseFiles(command, spec, rebuild, mode);
    }
    int rebuilds = 0;
    std::string opens;
    // Takes the place of the alert on screen. The two lists grow together, so the finding at an
    // index belongs to the alert at the same index.
    void ShowDatabaseAlert(int16_t alertId, const std::string& fileName, const std::string& finding) override
    {
        alerts.push_back(std::to_string(alertId) + " " + fileName);
        findings.push_back(finding);
    }
    bool failCreation = false;
    std::vector<std::string> alerts;
    std::vector<std::string> findings;
};
MA_DEFINE_CLASS(TFailingDatabase, TCTreeDatabase)

class TAnsweringApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TAnsweringApplication)
public:
    // Plays the save dialog. An empty answer acts as the user's cancel, error 0 with
    // kCancelMessage. Otherwise the path is handed back along with whether a file stands there at
    // this moment, which decides between creating and replacing.
    void ChooseSaveFile(int16_t, const std::string&, const std::string&, uint32_t, uint32_t, ui::PutFileAnswer& reply,
                        files::FSSpec& file, int16_t&) override
    {
        if (answer.empty())
            Failure(0, kCancelMessage);
        reply.path = answer;
        reply.replacing = std::filesystem::exists(answer);
        files::MakeFSSpec(answer, file);
    }
    bool CanOpenFile(int16_t, const files::FSSpec&) override { return true; }
    bool RebuildKeysDown() override { return keysHeld; }
    bool keysHeld = false;
    // The base class decides first, and the flag can then just switch the alert off. A test cannot
    // switch on an alert that the application would not have asked for.
    void GetOpenOptions(const files::FSSpec& spec, bool& alertIfMissing, int16_t& mode) override
    {
        TDatabaseApplication::GetOpenOptions(spec, alertIfMissing, mode);
        alertIfMissing = alertIfMissing && !quietWhenMissing;
    }
    bool quietWhenMissing = false;
    // Counts the request and does not quit, so one application object can go through several
    // failed starts in a row.
    void Quit() override { ++quits; }
    std::string answer;
    int quits = 0;
};
MA_DEFINE_CLASS(TAnsweringApplication, TDatabaseApplication)

class DatabaseApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The schema resources and the registered instance come before the database object, and
        // TearDown takes things down in the reverse order.
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fFolder);
        ASSERT_TRUE(fSchema->Ready()) << fSchema->Error();
        TKeyedStore::RegisterInstance("Zentavo");
        fDatabase = new TFailingDatabase();
        // The engine gets the same folder that the databases are made in, so FolderNames sees what
        // either of them leaves behind.
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
        fApplication = new TAnsweringApplication();
        gApplication = fApplication;
    }
    void TearDown() override
    {
        // A global flag, cleared here so that a quit in one test does not carry over into the
        // next.
        gQuitting = false;
        EndStandInApplication(fApplication, nullptr);
        fDatabase->Free();
        TKeyedStore::UnregisterInstance("Zentavo");
        fSchema.reset();
    }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(fFolder.Path()))
            names.push_back(item.path().filename().string());
        // The directory iterator gives names in no fixed order, so they are sorted to make two
        // listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    testfiles::TempFolder fFolder;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
    TFailingDatabase* fDatabase = nullptr;
    TAnsweringApplication* fApplication = nullptr;
};

TEST_F(DatabaseApplication, ACancelledNewDatabaseDialogIsACancel)
{
    const auto before = FolderNames();
    // The answer is still empty here, so the save dialog raises the cancel. It has to come through
    // unchanged, with no database open and no file added to the folder.
    const TMAException failure = storetest::FailureOf([&] { fApplication->OpenNew(kNewCommand); });
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage);
    EXPECT_FALSE(fDatabase->IsOpen());
    EXPECT_EQ(FolderNames(), before);
}

TEST_F(DatabaseApplication, StoreErrorsSayWhetherOpeningOrCreating)
{
    std::filesystem::create_directories(fFolder.File("a!b"));
    struct Case {
        const char* what;
        bool create;
        bool quiet;
        std::string path;
        int32_t error;
        int32_t message;
        const char* parameter;
    };
    // The folder name "a!b" brings on -37. When opening, that error gets its own message and the
    // file's name without extension as parameter. When creating, it comes through with message 0.
    // An empty parameter means that the alert text is not checked.
    const Case cases[] = {
        {"opening a missing file", false, false, fFolder.File("Fehlt.zdb"), 0, kCancelMessage, ""},
        {"opening a damaged file", false, true, fFolder.File("Kaputt.zdb"), 0, kCancelMessage, ""},
        {"opening a name the store refuses", false, false, fFolder.File("a!b/Alt.zdb"), -37,
         kNoMessageWhileOpening, "Alt"},
        {"creating", true, false, fFolder.File("a!b/Neu.zdb"), -37, 0, ""},
    };
    testfiles::WriteFile(fFolder.File("Kaputt.zdb"), testfiles::Bytes(600, 'x'));
    for (const Case& c : cases) {
        const TMAException failure = storetest::FailureOf([&] {
            files::FSSpec spec{};
            files::MakeFSSpec(c.path, spec);
            // Set for the damaged file, whose alert is still expected below: the quiet setting
            // concerns missing files and not damaged ones.
            fApplication->quietWhenMissing = c.quiet;
            if (c.create) {
                fApplication->answer = c.path;
                fApplication->OpenNew(kNewCommand);
            } else {
                fApplication->OpenOld(kOpenCommand, spec);
            }
        });
        EXPECT_EQ(failure.error, c.error) << c.what;
        EXPECT_EQ(failure.message, c.message) << c.what;
        if (*c.parameter)
            EXPECT_EQ(gExtraAlertText, c.parameter) << c.what;
        EXPECT_FALSE(fDatabase->IsOpen()) << c.what;
    }
    // A store error while creating: message + 2 and the file's name.
    fDatabase->failCreation = true;
    fApplication->answer = fFolder.File("Neu.zdb");
    // This creation gets as far as its last step before it fails, unlike the table's "creating"
    // row, whose path is refused. The file made on the way must be gone afterwards.
    const TMAException failure = storetest::FailureOf([&] { fApplication->OpenNew(kNewCommand); });
    EXPECT_EQ(failure.error, kStoreCannotOpen);
    EXPECT_EQ(failure.message, DatabaseErrorMessage + 2);
    EXPECT_EQ(gExtraAlertText, "Neu.zdb");
    EXPECT_FALSE(std::filesystem::exists(fFolder.File("Neu.zdb")));
    // Four rows of the table and the creation after it make five failures, each asking to quit
    // once.
    EXPECT_EQ(fApplication->quits, 5) << "every failure before the event loop runs ends the start";
    // The missing and the damaged file are reported by an alert, which is why their failures are
    // plain cancels. The other three failures show no alert and carry an error of their own.
    EXPECT_EQ(fDatabase->alerts, (std::vector<std::string>{"1003 Fehlt.zdb", "1004 Kaputt.zdb"}));
}

// A damaged database file is named with what the store's check found and
// left as it was: not switched to another journal, not given the store's
// tables, not rebuilt (not even with the rebuild keys held), and nothing
// of the engine's left beside it.
TEST_F(DatabaseApplication, ADamagedFileIsNamedAndLeftAsItWas)
{
    const std::string made = fFolder.File("Haushalt.zdb");
    fApplication->answer = made;
    fApplication->OpenNew(kNewCommand);
    ASSERT_TRUE(fDatabase->IsOpen());
    // Drawing ids writes a counter record, so the file to be damaged holds data as well as empty
    // tables.
    for (int i = 0; i < 3; ++i)
        fDatabase->NewID(kIDsKind, 15);
    fDatabase->CloseDatabase();
    // Closed cleanly, the database stands whole in its file; the log and
    // shared memory go, so that the file alone is read.
    for (const char* companion : {"-wal", "-shm"})
        std::filesystem::remove(made + companion);
    const testfiles::Bytes store = testfiles::ReadFile(made);
    const size_t page = 4096;
    ASSERT_EQ(store.size() % page, 0u);
    // With eight pages or more, the first page, the second, the middle one and the last are
    // different pages, so the cases below do not fall together.
    ASSERT_GE(store.size(), 8 * page);
    auto cut = [&](size_t size) { return testfiles::Bytes(store.begin(), store.begin() + std::ptrdiff_t(size)); };
    // Works on a copy, so each case starts from the undamaged bytes. The range must lie inside the
    // file, since nothing here checks it.
    auto overwritten = [&](size_t at, size_t count) {
        testfiles::Bytes bytes = store;
        std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count), 0xA5);
        return bytes;
    };
    const std::string noise = testfiles::NoiseBytes(3 * page, 7);
    // A sound SQLite file without this store's tables. It passes as a database and has to be
    // refused for what it lacks.
    const std::string foreign = fFolder.File("Fremd.sqlite");
    ASSERT_EQ(storetest::Sqlite3(foreign, "CREATE TABLE konten (name TEXT); INSERT INTO konten VALUES ('Giro');"), "");

    struct Case {
        const char* what;
        testfiles::Bytes bytes;
        const char* found;
    };
    // Each text is a part of the expected finding, not the whole of it. Dividing by the page size
    // first keeps a cut on a page border: nine pages would give 9 / 2 * 4096 = 16384 bytes, four
    // whole pages.
    const std::vector<Case> cases = {
        {"cut to 50 bytes", cut(50), "database disk image is malformed"},
        {"cut to its first page", cut(page), "shorter than its header counts"},
        {"cut to half its pages", cut(store.size() / page / 2 * page), "shorter than its header counts"},
        {"cut by its last page", cut(store.size() - page), "shorter than its header counts"},
        {"cut by one byte", cut(store.size() - 1), "shorter than its header counts"},
        {"its header overwritten", overwritten(0, 100), "file is not a database"},
        {"random bytes", testfiles::Bytes(noise.begin(), noise.end()), "file is not a database"},
        {"empty", {}, "Die Datei ist leer."},
        {"a database of another program", testfiles::ReadFile(foreign), "ihr fehlen seine Tabellen"},
        {"its second page overwritten", overwritten(page, page), "malformed"},
        {"a page in its middle overwritten", overwritten(store.size() / page / 2 * page, page), "Datei meldet"},
    };
    int quits = fApplication->quits;
    // The second round holds the rebuild keys, which would otherwise turn the opening into a
    // rebuild. Eleven cases in two rounds make 22 refusals, each adding one to the quits.
    for (const bool keysHeld : {false, true}) {
        fApplication->keysHeld = keysHeld;
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (keysHeld ? ", with the rebuild keys held" : "");
            const std::string path = fFolder.File("Kaputt.zdb");
            // Written anew for each case, so a change made by one opening cannot pass on to the
            // next.
            testfiles::WriteFile(path, c.bytes);
            fDatabase->alerts.clear();
            fDatabase->findings.clear();
            files::FSSpec spec{};
            files::MakeFSSpec(path, spec);
            const TMAException failure = storetest::FailureOf([&] { fApplication->OpenOld(kOpenCommand, spec); });
            EXPECT_EQ(failure.error, 0) << what;
            EXPECT_EQ(failure.message, kCancelMessage) << what << ": the alert was the failure's report";
            EXPECT_FALSE(fDatabase->IsOpen()) << what;
            EXPECT_TRUE(fDatabase->FoundDamage()) << what;
            EXPECT_EQ(fDatabase->alerts, (std::vector<std::string>{"1004 Kaputt.zdb"})) << what;
            ASSERT_EQ(fDatabase->findings.size(), 1u) << what;
            EXPECT_NE(fDatabase->findings[0].find(c.found), std::string::npos) << what << ": " << fDatabase->findings[0];
            EXPECT_EQ(testfiles::ReadFile(path), c.bytes) << what << ": the file changed";
            for (const char* companion : {"-wal", "-shm", "-journal"})
                EXPECT_FALSE(std::filesystem::exists(path + companion)) << what << ": " << companion << " left beside it";
            EXPECT_EQ(fApplication->quits, ++quits) << what << ": a start without another offer ends";
        }
    }
    // The file as it was made opens as before.
    files::FSSpec spec{};
    files::MakeFSSpec(made, spec);
    fApplication->keysHeld = false;
    fDatabase->alerts.clear();
    fApplication->OpenOld(kOpenCommand, spec);
    EXPECT_TRUE(fDatabase->IsOpen());
    EXPECT_FALSE(fDatabase->FoundDamage());
    // The streamed text is evaluated just when the check fails, and then the list has a first
    // entry to show.
    EXPECT_TRUE(fDatabase->alerts.empty()) << fDatabase->alerts.front();
    fDatabase->CloseDatabase();
}

TEST_F(DatabaseApplication, ReplacingADatabaseKeepsTheOldOneUntilTheNewOneIsComplete)
{
    const std::string path = fFolder.File("Konten.zdb");
    fApplication->answer = path;
    fApplication->OpenNew(kNewCommand);
    ASSERT_TRUE(fDatabase->IsOpen());
    // This counter record tells the old database from a fresh one; the count of 0 at the end
    // relies on it.
    fDatabase->NewID(kIDsKind, 15);
    fDatabase->CloseDatabase();
    const testfiles::Bytes old = testfiles::ReadFile(path);
    // The log stays beside the file after closing and can hold written pages, so the old database
    // is intact just when both files are unchanged.
    const testfiles::Bytes oldLog = testfiles::ReadFile(path + "-wal");

    fDatabase->failCreation = true;
    // The same path is answered again and now exists, so the dialog reports a replacement. The
    // failure comes after the new files have been made.
    const TMAException failure = storetest::FailureOf([&] { fApplication->OpenNew(kNewCommand); });
    EXPECT_EQ(failure.message, DatabaseErrorMessage + 2);
    EXPECT_EQ(testfiles::ReadFile(path), old);
    EXPECT_EQ(testfiles::ReadFile(path + "-wal"), oldLog);
    for (const std::string& name : FolderNames())
        EXPECT_EQ(name.find(".new-"), std::string::npos) << name << " is left behind";

    // Replaced for real: the new database holds no counters yet.
    fDatabase->failCreation = false;
    fApplication->OpenNew(kNewCommand);
    ASSERT_TRUE(fDatabase->IsOpen());
    files::FSSpec spec{};
    // The open database must go by the chosen path and not by the ".new-" name it may have been
    // built under.
    fDatabase->GetDatabaseSpec(spec);
    EXPECT_EQ(files::FSSpecPath(spec), path);
    EXPECT_EQ(fDatabase->RecordCount(kCounterFile), 0);
    fDatabase->CloseDatabase();
    for (const std::string& name : FolderNames())
        EXPECT_EQ(name.find(".new-"), std::string::npos) << name << " is left behind";
}

TEST_F(DatabaseApplication, HoldingTheRebuildKeysRebuildsBeforeOpening)
{
    const std::string path = fFolder.File("Konten.zdb");
    fApplication->answer = path;
    fApplication->OpenNew(kNewCommand);
    fDatabase->CloseDatabase();
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    struct Case {
        bool held;
        const char* opens;
        int rebuilds;
    };
    // With the keys held, "R" stands alone: the rebuilding open is the first try and no plain one
    // comes before it.
    const Case cases[] = {{false, "o", 0}, {true, "R", 1}};
    for (const Case& c : cases) {
        // Creating the database has already left its letter here, so the record is cleared before
        // each opening.
        fDatabase->opens.clear();
        fDatabase->rebuilds = 0;
        fApplication->keysHeld = c.held;
        fApplication->OpenOld(kOpenCommand, spec);
        EXPECT_TRUE(fDatabase->IsOpen());
        EXPECT_EQ(fDatabase->opens, c.opens);
        EXPECT_EQ(fDatabase->rebuilds, c.rebuilds);
        fDatabase->CloseDatabase();
    }
}

TEST_F(DatabaseApplication, ADatabaseCreatedWhileHoldingTheRebuildKeysIsOpenForUse)
{
    fApplication->keysHeld = true;
    fApplication->answer = fFolder.File("Konten.zdb");
    fApplication->OpenNew(kNewCommand);
    ASSERT_TRUE(fDatabase->IsOpen());
    // Creating with the keys held also goes through one rebuild. Ids have to start at 1
    // afterwards, and the counter record has to be written to the reopened files.
    EXPECT_EQ(fDatabase->rebuilds, 1);
    // The rebuild restarted the store; the files are open again.
    EXPECT_EQ(fDatabase->NewID(kIDsKind, 15), 1);
    EXPECT_EQ(fDatabase->RecordCount(kCounterFile), 1);
    fDatabase->CloseDatabase();
}

} // namespace
