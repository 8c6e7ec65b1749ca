// The built program under a home of its own: a first run without a file
// shows the start assistant and makes no database; a first run with an
// XML import makes the default database for it (its blocks and user read back
// with sqlite3) and shows it, and a run given that database opens it
// without a question and posts the badge's count on the session bus, where
// a monitor of a private bus sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramOutput.h"
#include "RunningProgram.h"
#include "SessionBus.h"
#include "TestFiles.h"
#include "ZentavoTestPaths.h"

namespace {

bool HaveTool(const char* path)
{
    return ::access(path, X_OK) == 0;
}

TEST(ProgramWindow, TheDefaultDatabaseIsMadeThenOpenedAndItsCountIsPosted)
{
    if (const std::string missing = shelltest::SessionBusMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    if (!HaveTool("/usr/bin/sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    testfiles::TempFolder home;
    shelltest::SessionBus bus(home.Path());
    ASSERT_TRUE(bus.Ready()) << bus.Seen();
    const std::string address = bus.Address();

    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.Path()},
        {"XDG_DATA_HOME", home.File("data")},
        {"XDG_CONFIG_HOME", home.File("config")},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"DBUS_SESSION_BUS_ADDRESS", address}};
    const std::string database = home.File("data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb");
    {
        RunningProgram assistant({ZENTAVO_PROGRAM}, environment, home.File("assistant.txt"));
        // The folders are made before the assistant shows; then it waits.
        EXPECT_TRUE(assistant.WaitUntil([&] { return std::filesystem::is_directory(home.File("Documents/Zentavo")); }))
            << assistant.Output();
        ::sleep(2);
        EXPECT_TRUE(assistant.Running()) << assistant.Output();
        EXPECT_FALSE(std::filesystem::exists(database)) << "no database before the assistant chose one";
    }
    const std::string empty = home.File("leer.xml");
    std::ofstream{empty}.flush();
    {
        RunningProgram first({ZENTAVO_PROGRAM, "--import", empty}, environment, home.File("first.txt"));
        // Read by the store's engine's own shell, beside the running program:
        // the version and recalculation blocks (stored little-endian) and the
        // one user.
        const auto query = [&](const std::string& sql) {
            return OutputOf("/usr/bin/sqlite3 -readonly '" + database + "' \"" + sql + "\" 2>/dev/null");
        };
        EXPECT_TRUE(first.WaitUntil([&] {
            return std::filesystem::exists(database) &&
                   query("SELECT hex(data) FROM store_resources WHERE type = 1718973287") == "01000000\n";
        })) << first.Output();
        EXPECT_EQ(query("SELECT hex(data) FROM store_resources WHERE type = 1986359923"), "00800208\n");
        EXPECT_EQ(query("SELECT count(*) FROM \\\"d:Benutzer\\\""), "1\n");
        EXPECT_TRUE(std::filesystem::is_directory(home.File("Documents/Zentavo")));
        EXPECT_TRUE(first.Running()) << "the first run waits with its window: " << first.Output();
    }
    {
        RunningProgram second({ZENTAVO_PROGRAM, "--open", database}, environment, home.File("second.txt"));
        // Nothing is due in a new database, and that is posted too.
        EXPECT_TRUE(bus.WaitToSee("ZentavoDockTilePluginNotificationCount")) << second.Output();
        EXPECT_TRUE(second.Running()) << second.Output();
    }
    const std::string seen = bus.Seen();
    const size_t notice =
        seen.find("path=/zentavo/DockTile; interface=zentavo.DockTile; member=ZentavoDockTilePluginNotification");
    ASSERT_NE(notice, std::string::npos) << seen;
    const std::string rest = seen.substr(notice);
    const size_t count = rest.find("\"ZentavoDockTilePluginNotificationCount\"");
    ASSERT_NE(count, std::string::npos) << rest;
    EXPECT_NE(rest.find("int32 0", count), std::string::npos) << rest;
    EXPECT_NE(rest.find("\"ZentavoDockTilePluginNotificationCountPid\""), std::string::npos) << rest;
}

} // namespace
