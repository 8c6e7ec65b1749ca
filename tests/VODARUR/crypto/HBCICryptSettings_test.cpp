// Creating the installation settings file: a creation stopped at any step
// of the write path (failed or killed) leaves no file or the whole one, and
// the next run makes or reads one whole file; two processes that create it
// at once end up with the same key material.
#include "HBCICryptSettings.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "FileStepTestTools.h"

using namespace cryptotest;
using filetest::StepStopper;

namespace {

constexpr size_t kSettingsFileLength = 4 + 172 + 16;

class SettingsCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPrevious = HBCICryptGetConfigurationFolder();
        fConfiguration = fFolder.File("config/kernel");
        fPath = fConfiguration + "/installation-keys";
    }
    void TearDown() override { HBCICryptSetConfigurationFolder(fPrevious); }

    // A fresh run: nothing loaded yet.
    void StartRun() const { HBCICryptSetConfigurationFolder(fConfiguration); }

    // The key material, or the failure code of loading it.
    std::pair<int32_t, Bytes> Load() const
    {
        try {
            return {0, ToBytes(HBCICryptGetKeyMaterial())};
        } catch (const CException_AC& e) {
            return {e.GetError(), {}};
        }
    }

    // The material the file at fPath holds, after checking it is whole.
    Bytes MaterialInFile() const
    {
        const Bytes file = ReadFile(fPath);
        EXPECT_EQ(file.size(), kSettingsFileLength);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZVK1");
        struct stat info{};
        EXPECT_EQ(::stat(fPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        return Bytes(file.begin() + 4, file.begin() + 4 + 172);
    }

    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fConfiguration))
            names.insert(entry.path().filename().string());
        return names;
    }

    int StepsOfACreation() const
    {
        TempFolder other;
        HBCICryptSetConfigurationFolder(other.File("kernel"));
        StepStopper counter(other.File("kernel/installation-keys"));
        HBCICryptGetKeyMaterial();
        return counter.Count();
    }

    TempFolder fFolder;
    std::string fConfiguration;
    std::string fPath;
    std::string fPrevious;
};

TEST_F(SettingsCreation, CreationFailingAtAnyStepLeavesNoFileOrTheWholeOne)
{
    const int steps = StepsOfACreation();
    // One piece, flush, link, folder flush.
    ASSERT_EQ(steps, 4);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        std::filesystem::remove(fPath);
        StartRun();
        bool placed = false;
        std::pair<int32_t, Bytes> loaded;
        {
            StepStopper stopper(fPath, k, StepStopper::Action::kFail, ENOSPC);
            loaded = Load();
            ASSERT_TRUE(stopper.Stopped());
            placed = filetest::NewFileIsInPlace(stopper.StoppedStep());
        }
        EXPECT_EQ(loaded.first, placed ? 0 : MapErrnoToError(ENOSPC));
        EXPECT_EQ(std::filesystem::exists(fPath), placed);
        if (placed) {
            EXPECT_EQ(ToHex(loaded.second), ToHex(MaterialInFile()));
        }
        EXPECT_EQ(Entries().count("installation-keys.new"), 0u);

        // The next run reads the file that is there, or makes one.
        StartRun();
        const std::pair<int32_t, Bytes> again = Load();
        ASSERT_EQ(again.first, 0);
        EXPECT_EQ(ToHex(again.second), ToHex(MaterialInFile()));
        if (placed) {
            EXPECT_EQ(ToHex(again.second), ToHex(loaded.second));
        }
    }
}

TEST_F(SettingsCreation, CreatorKilledAtAnyStepLeavesNoFileOrTheWholeOne)
{
    const int steps = StepsOfACreation();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        std::filesystem::remove(fPath);
        ASSERT_TRUE(filetest::KilledAtStep(fPath, k, [&] {
            StartRun();
            HBCICryptGetKeyMaterial();
        }));

        // Only the last step (the folder flush) comes after the link.
        EXPECT_EQ(std::filesystem::exists(fPath), k == steps);
        const Bytes left = k == steps ? MaterialInFile() : Bytes();
        StartRun();
        const std::pair<int32_t, Bytes> loaded = Load();
        ASSERT_EQ(loaded.first, 0);
        EXPECT_EQ(ToHex(loaded.second), ToHex(MaterialInFile()));
        if (k == steps) {
            EXPECT_EQ(ToHex(loaded.second), ToHex(left));
        }
        // The scratch file the killed creator left was reused and removed.
        EXPECT_EQ(Entries(), std::set<std::string>{"installation-keys"});
    }
}

TEST_F(SettingsCreation, ProcessesCreatingAtOnceShareOneFile)
{
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(fConfiguration);
        const std::string childMaterial = fFolder.File("child-material");
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            StartRun();
            const std::pair<int32_t, Bytes> loaded = Load();
            WriteFile(childMaterial, loaded.second);
            ::_exit(loaded.first == 0 ? 0 : 1);
        }
        StartRun();
        const std::pair<int32_t, Bytes> mine = Load();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(mine.first, 0);
        EXPECT_EQ(ToHex(ReadFile(childMaterial)), ToHex(mine.second)) << round;
        EXPECT_EQ(ToHex(mine.second), ToHex(MaterialInFile())) << round;
        EXPECT_EQ(Entries(), std::set<std::string>{"installation-keys"}) << round;
    }
}

} // namespace
