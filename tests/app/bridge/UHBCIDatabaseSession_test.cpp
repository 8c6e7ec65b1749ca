// The kernel's session as the database's open path starts it: only once
// the bridge started, only for a database with bank accesses, and once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UZugangRecord.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"

namespace bridge_database_session_test {

namespace fs = std::filesystem;

// A database that only counts the records of its files.
class TCountingDatabase : public TCTreeDatabase {
public:
    // Counts the call before it can fail, so fCounts also includes attempts that end in the
    // failure. Only the file of bank accesses reports records; any other file looks empty.
    int32_t RecordCount(int16_t fileNo) override
    {
        ++fCounts;
        if (fFails)
            Failure(-43, 0);
        return fileNo == kZugangFile ? fAccesses : 0;
    }
    int32_t fAccesses = 0;
    bool fFails = false;
    int fCounts = 0;
};

TEST(DatabaseSession, OnlyADatabaseWithBankAccessesOpensTheSession)
{
    const int16_t resources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
    ASSERT_GT(resources, 0);
    // The process id in the name keeps test runs at the same time out of each other's folders, and
    // whatever an earlier run left under that name is removed first.
    const fs::path root = fs::temp_directory_path() / ("bridge-database-" + std::to_string(getpid()));
    fs::remove_all(root);
    HBCIStartPlaces places;
    places.productFolder = (root / "zentavo").string();
    places.versionFolder = (root / "zentavo" / "Zentavo 9").string();
    places.installedFolder = (root / "SharedSupport").string();
    places.retrievalProtocolFolder = (root / "zentavo" / "Protokolle").string();
    places.programVersion = "9.1.4";
    fs::create_directories(root / "SharedSupport" / "Bankkern");
    TCTreeDatabase* before = gCurrentDatabase;
    auto* database = new TCountingDatabase();

    // Before the start succeeded nothing is asked.
    gCurrentDatabase = database;
    // Three accesses would be enough to open a session, so only the missing start can be what
    // keeps it closed here.
    database->fAccesses = 3;
    OpenUHBCISessionForDatabase();
    EXPECT_FALSE(IsUHBCISessionOpen());
    EXPECT_EQ(database->fCounts, 0);

    // Any alert raised during the start fails the test and shows its number and error.
    InitUHBCIWith(places, [](int16_t id, const std::string&, int32_t error) {
        ADD_FAILURE() << "alert " << id << " error " << error;
    });
    ASSERT_TRUE(gHBCIReady);
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    ASSERT_TRUE(StartZentavoKernel(composition));

    gCurrentDatabase = nullptr;
    OpenUHBCISessionForDatabase();
    EXPECT_FALSE(IsUHBCISessionOpen()) << "no database";
    gCurrentDatabase = database;
    // The failure raised while counting must not leave OpenUHBCISessionForDatabase; it simply
    // means that no session is opened.
    database->fFails = true;
    OpenUHBCISessionForDatabase();
    EXPECT_FALSE(IsUHBCISessionOpen()) << "a database that cannot count its accesses";
    database->fFails = false;
    database->fAccesses = 0;
    OpenUHBCISessionForDatabase();
    EXPECT_FALSE(IsUHBCISessionOpen()) << "no bank access";
    database->fAccesses = 1;
    OpenUHBCISessionForDatabase();
    EXPECT_TRUE(IsUHBCISessionOpen());
    // The session is open either way by now, so only the count can show that the second call
    // returned without asking the database again.
    const int counts = database->fCounts;
    OpenUHBCISessionForDatabase();
    EXPECT_EQ(database->fCounts, counts) << "an open session is not opened again";

    // The global goes back to the earlier database, and session and kernel are shut down, before
    // the counting database is deleted, so nothing still refers to it.
    gCurrentDatabase = before;
    CloseUHBCI();
    StopZentavoKernel();
    delete database;
    res::CloseResFile(resources);
    fs::remove_all(root);
}

} // namespace bridge_database_session_test
