// What the machine says of itself: the clock rate read from cpuinfo texts
// as the kernel writes them, and notices on a session bus that is not
// there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cf/SystemInfo.h"
#include "dbus/SessionSignals.h"

namespace {

TEST(SystemInfo, ClockRateFromCpuInfo)
{
    struct Case {
        const char* what;
        const char* text;
        const char* hertz;
    };
    const Case cases[] = {
        {"x86", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2399.998\ncache size\t: 8192 KB\n",
         "2399998000"},
        {"whole megahertz", "cpu MHz\t\t: 3000\n", "3000000000"},
        {"more decimals than kept", "cpu MHz : 1800.12345\n", "1800123000"},
        {"the first processor counts", "cpu MHz\t: 1000.000\ncpu MHz\t: 2000.000\n", "1000000000"},
        {"none given", "processor\t: 0\nBogoMIPS\t: 48.00\n", ""},
        {"no number", "cpu MHz\t\t: unknown\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cf::CPUFrequencyFromCpuInfo(c.text), c.hertz);
    }
    const std::string model = cf::HardwareModel();
    EXPECT_EQ(model.find('\n'), std::string::npos);
}

TEST(SessionSignals, WithoutASessionBusNothingIsSent)
{
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved != nullptr ? saved : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(dbus::SendNotice("ZentavoDockTilePluginNotification", {{"ZentavoDockTilePluginNotificationCount", 3}}));
    if (saved != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

} // namespace

#include <filesystem>
#include <fstream>

#include "TestFiles.h"
#include "files/Folders.h"

namespace {

// The documents folder as the desktop's folder settings name it, with the
// settings of a temporary home.
TEST(UserFolders, DocumentsFolderFollowsTheDesktopsSettings)
{
    testfiles::TempFolder home;
    const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
    std::string saved[2];
    bool had[2] = {false, false};
    for (int i = 0; i < 2; ++i)
        if (const char* value = std::getenv(names[i])) {
            saved[i] = value;
            had[i] = true;
        }
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);

    EXPECT_EQ(files::DocumentsFolder(), home.File("Documents"));
    std::filesystem::create_directories(home.File("config"));
    std::ofstream(home.File("config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(files::DocumentsFolder(), home.File("Dokumente"));

    for (int i = 0; i < 2; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

} // namespace

#include "ui/Alerts.h"
#include "ui/Fonts.h"

namespace {

// Font files made known to the process only: a shipped TrueType file is
// taken, a text file is not.
TEST(ProcessFonts, AFontFileIsTakenAndATextFileIsNot)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitApplication();
    const char* dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (!std::filesystem::exists(dejaVu))
        GTEST_SKIP() << dejaVu << " is not installed (fonts-dejavu-core)";
    EXPECT_EQ(ui::ActivateFontFile(dejaVu), 0);
    EXPECT_TRUE(ui::IsFontInstalled("DejaVu Sans Mono"));
    testfiles::TempFolder folder;
    std::ofstream(folder.File("plain.ttf")) << "no font here";
    EXPECT_EQ(ui::ActivateFontFile(folder.File("plain.ttf")), -50);
    EXPECT_FALSE(ui::IsFontInstalled("No Such Family Anywhere"));
}

} // namespace
