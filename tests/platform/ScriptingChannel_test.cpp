// The scripting channel as a second start of the program meets it: it hands
// its files to the program that serves the channel, and a served channel
// is never taken over by the second start.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/FileSpecs.h"
#include "ui/AppleEvents.h"
#include "ui/ScriptingChannel.h"

namespace {

constexpr uint32_t kTestClass = ae::Code("ZTst");
constexpr uint32_t kTestID = ae::Code("file");

std::string gHandedPath;
ae::DescType gHandedType = 0;

ae::OSErr RememberHandedFile(const ae::AppleEvent& event, ae::AppleEvent&, intptr_t answer)
{
    ae::Descriptor direct;
    if (const ae::OSErr error = event.GetParamDesc(ae::keyDirectObject, ae::typeWildCard, direct); error != 0)
        return error;
    if (direct.type != ae::typeAEList || direct.items.size() != 1)
        return ae::paramErr;
    const ae::Descriptor& item = direct.items[0];
    gHandedType = item.type;
    if (item.type == ae::typeFSS && item.data.size() == sizeof(files::FSSpec)) {
        files::FSSpec spec{};
        std::memcpy(&spec, item.data.data(), sizeof spec);
        gHandedPath = files::FSSpecPath(spec);
    }
    return static_cast<ae::OSErr>(answer);
}

class ChannelFolder : public ::testing::Test {
protected:
    // The serving side hands the event to the event core, which runs on Qt.
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void SetUp() override
    {
        char pattern[] = "/tmp/zentavo-channel-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        fBase = pattern;
        fFolder = fBase + "/zentavo";
        gHandedPath.clear();
        gHandedType = 0;
    }
    void TearDown() override
    {
        ae::AERemoveEventHandler(kTestClass, kTestID);
        std::filesystem::remove_all(fBase);
    }

    // The second start's side: the event with the file as its path, sent
    // from a thread of its own while this thread serves as the program.
    int HandOver(ui::ScriptingChannel& serving, const std::string& path, int32_t& error)
    {
        ae::AppleEvent event(kTestClass, kTestID);
        ae::Descriptor list = ae::Descriptor::List();
        ae::AEPutPtr(list, 1, ui::kScriptingFilePathType, path.data(), path.size());
        event.PutParam(ae::keyDirectObject, list);
        std::atomic<int> sent{1};
        std::thread second([&] { sent = ui::SendToServingProgram(fFolder, event, error); });
        // A probe's empty connection (a start that found the channel
        // served) comes first and is refused unread.
        int served = 0;
        for (int i = 0; i < 50 && served != 1; ++i)
            served = serving.ServeOne(100);
        second.join();
        EXPECT_EQ(served, 1);
        return sent;
    }

    std::string fBase;
    std::string fFolder;
};

TEST_F(ChannelFolder, ASecondStartHandsItsFileToTheServingProgram)
{
    const std::string file = fBase + "/Umsätze März.sta";
    std::ofstream(file) << ":20:STARTUMS\n";
    struct Case {
        const char* what;
        int32_t answer; // the serving program's result for the event
    };
    for (const Case& c : {Case{"taken", 0}, Case{"refused by the program", -39}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ae::AEInstallEventHandler(kTestClass, kTestID, &RememberHandedFile, c.answer), 0);
        ui::ScriptingChannel serving;
        ASSERT_EQ(serving.Open(fFolder), 0);
        int32_t error = 1;
        EXPECT_EQ(HandOver(serving, file, error), 0);
        EXPECT_EQ(error, c.answer);
        // The program gets a file record of its own, not the sender's path.
        EXPECT_EQ(gHandedType, ae::typeFSS);
        EXPECT_EQ(gHandedPath, file);
    }
}

TEST_F(ChannelFolder, WithoutAServingProgramTheSecondStartGoesOnItself)
{
    ae::AppleEvent event(kTestClass, kTestID);
    int32_t error = 1;
    // No folder, no socket.
    EXPECT_EQ(ui::SendToServingProgram(fFolder, event, error), -ENOENT);
    // A socket an ended run left behind: nobody listens.
    {
        ui::ScriptingChannel left;
        ASSERT_EQ(left.Open(fFolder), 0);
        const std::string path = left.SocketPath();
        const std::string kept = path + ".kept";
        ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
        left.Close();
        ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    }
    EXPECT_EQ(ui::SendToServingProgram(fFolder, event, error), -ECONNREFUSED);
    // ... which the next start replaces.
    ui::ScriptingChannel next;
    EXPECT_EQ(next.Open(fFolder), 0);
}

TEST_F(ChannelFolder, AServedChannelIsNotTakenOver)
{
    ui::ScriptingChannel first;
    ASSERT_EQ(first.Open(fFolder), 0);
    ui::ScriptingChannel second;
    EXPECT_EQ(second.Open(fFolder), -EADDRINUSE);
    EXPECT_TRUE(std::filesystem::exists(first.SocketPath()));
    // The first program still gets what is sent.
    ASSERT_EQ(ae::AEInstallEventHandler(kTestClass, kTestID, &RememberHandedFile, 0), 0);
    const std::string file = fBase + "/backup.xml";
    std::ofstream(file) << "<x/>";
    int32_t error = 1;
    EXPECT_EQ(HandOver(first, file, error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(gHandedPath, file);
}

} // namespace
