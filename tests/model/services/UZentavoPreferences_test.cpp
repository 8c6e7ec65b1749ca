/*
 * Checks that preferences survive restarts and that an interrupted write never damages their file.
 * Each start is a forked child that initialises the preferences from a folder belonging to the
 * test, and the parent judges it by its exit status and by reading the stored file. The folder
 * lasts for one test, so a later child finds what an earlier one wrote. The last test kills the
 * child at one write step after another until a write runs through.
 */
#include "UZentavoPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "FileStepTestTools.h"
#include "cf/Preferences.h"
#include "files/FileSpecs.h"

namespace {

// The preferences of a start live in the process: every start here is a
// child process with its own configuration folder, as a real restart.
class ZentavoPreferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Clearing the folder
        // first removes what an earlier process with the same id may have left.
        fFolder = std::filesystem::temp_directory_path() / ("zentavo-prefs-" + std::to_string(getpid()));
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }

    std::string PreferencesFile() const { return (fFolder / "zentavo" / "zentavo.prefs").string(); }

    // Runs `start` after InitUZentavoPreferences in a child; its exit status
    // (0 when `start` answered true).
    int StartAndRun(const std::function<bool()>& start)
    {
        const pid_t child = fork();
        if (child == 0) {
            // Set before the initialisation, so that it already sees the test's folder, and only
            // in the child, so the parent's environment stays as it was.
            setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
            InitUZentavoPreferences();
            // _exit skips the exit handlers and the flushing of buffers that the child inherited
            // from the test program.
            _exit(start() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal gives 100 plus the signal number, for example 111 for signal
        // 11, which cannot be mistaken for the 0 or 1 of a normal end.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::optional<cf::PreferenceMap> StoredValues() const
    {
        std::ifstream file(PreferencesFile());
        if (!file)
            return std::nullopt;
        std::stringstream text;
        text << file.rdbuf();
        return cf::ReadPreferencesText(text.str());
    }

    std::filesystem::path fFolder;
};

TEST_F(ZentavoPreferences, AFirstStartWritesOnlyTheCardReaderNameWithMode0600)
{
    // The values are checked inside the child, because the parent never initialises its own
    // preferences. Only true or false comes back, as the exit status.
    ASSERT_EQ(StartAndRun([] {
                  const TZentavoPreferences* p = gZentavoPreferences;
                  return p != nullptr && p->fMergeTipDist == 0 && !p->fErrTipAShown && p->fRememberLastDatabase &&
                         p->fLastDatabase == nullptr && p->fLastCardReaderName.empty() && !p->fHHDOptVertical &&
                         p->fHHDOptScaling == 44 && p->fHHDOptSpeed == 100 && gPreferences == p &&
                         !p->fUsedBeforeStart;
              }),
              0);
    const auto stored = StoredValues();
    ASSERT_TRUE(stored.has_value());
    // Asserted rather than expected, because the lines below dereference the first entry.
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->begin()->first, "ZVLastCardReaderName");
    EXPECT_EQ(std::get<std::string>(stored->begin()->second), "");
    struct stat info {};
    ASSERT_EQ(stat(PreferencesFile().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The second start finds the domain used and writes nothing new; the
    // first start is told apart from it although it marked the domain used.
    ASSERT_EQ(StartAndRun([] {
                  return gZentavoPreferences->HasStoredPreferences() && gZentavoPreferences->fUsedBeforeStart;
              }),
              0);
}

TEST_F(ZentavoPreferences, ValuesSurviveARestartAndTurningRememberOffKeepsTheAlias)
{
    const std::string database = (fFolder / "Zentavo Datenbank").string();
    std::ofstream(database) << "x";
    ASSERT_EQ(StartAndRun([&] {
                  TZentavoPreferences* p = gZentavoPreferences;
                  p->SetMergeTipDist(12);
                  p->SetErrTipAShown(true);
                  p->SetLastCardReaderName("Leser A");
                  p->SetHHDOptVertical(true);
                  p->SetHHDOptScaling(60);
                  p->SetHHDOptSpeed(-3);
                  files::FSSpec spec{};
                  if (files::MakeFSSpec(database, spec) != 0)
                      return false;
                  p->SetLastDatabase(spec);
                  // Called after SetLastDatabase on purpose: the next start can then show that
                  // switching the option off does not remove the database stored before.
                  p->SetRememberLastDatabase(false);
                  return true;
              }),
              0);
    ASSERT_EQ(StartAndRun([&] {
                  const TZentavoPreferences* p = gZentavoPreferences;
                  if (p->fLastDatabase == nullptr)
                      return false;
                  // The field is a handle, so it takes one dereference to reach the bytes and
                  // GetHandleSize to know how many there are. They must equal the path of the
                  // database file.
                  const std::string alias(*p->fLastDatabase, mm::GetHandleSize(p->fLastDatabase));
                  return p->fMergeTipDist == 12 && p->fErrTipAShown && !p->fRememberLastDatabase &&
                         p->fLastCardReaderName == "Leser A" && p->fHHDOptVertical && p->fHHDOptScaling == 60 &&
                         p->fHHDOptSpeed == -3 && alias == database;
              }),
              0);
    const auto stored = StoredValues();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->count("alis 129"), 1u);
    // The numbers keep their widths in the domain.
    EXPECT_EQ(stored->at("ZVHHDOptSpeed"), cf::PreferenceValue(int16_t{-3}));
    // The comparison covers the stored type as well as the number, so a 60 kept as int16_t would
    // not match.
    EXPECT_EQ(stored->at("ZVHHDOptScaling"), cf::PreferenceValue(int32_t{60}));
    EXPECT_EQ(stored->at("ZVMergeTipDist"), cf::PreferenceValue(int32_t{12}));
}

TEST_F(ZentavoPreferences, AStartKilledAtEachWriteStepLeavesTheOldOrTheNewFile)
{
    // Stores "alt" first, so that every interrupted write has an old file to fall back on.
    ASSERT_EQ(StartAndRun([] {
                  gZentavoPreferences->SetLastCardReaderName("alt");
                  return true;
              }),
              0);
    const auto old = StoredValues();
    ASSERT_TRUE(old.has_value());
    // Set in the parent this time, because the children forked in the loop call
    // InitUZentavoPreferences directly and inherit the variable.
    setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
    bool sawNew = false;
    int killed = 0;
    // Each round lets the write get one step further. The loop ends when a child has fewer than k
    // steps to do and exits by itself.
    for (int k = 1;; ++k) {
        // The child starts, then writes the new name; it dies at step k of
        // that write.
        const pid_t child = fork();
        if (child == 0) {
            InitUZentavoPreferences();
            // Created after the initialisation, so that the steps counted are those of the setter
            // below.
            filetest::StepStopper stopper(PreferencesFile(), k, filetest::StepStopper::Action::kKill);
            gZentavoPreferences->SetLastCardReaderName("neu");
            // Reached only when the write was not killed; the parent then sees a normal exit and
            // expects the new name.
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const auto now = StoredValues();
        ASSERT_TRUE(now.has_value()) << "step " << k << " left a damaged file";
        const std::string name = std::get<std::string>(now->at("ZVLastCardReaderName"));
        EXPECT_TRUE(name == "alt" || name == "neu") << k;
        sawNew = sawNew || name == "neu";
        if (WIFEXITED(status)) {
            EXPECT_EQ(name, "neu");
            break;
        }
        ++killed;
        // A kill late in the write can leave the new name already in place. Without putting "alt"
        // back, the next round would start from "neu" and could no longer tell old from new.
        if (name == "neu") {
            // Put the old file back for the next step.
            ASSERT_EQ(StartAndRun([] {
                          gZentavoPreferences->SetLastCardReaderName("alt");
                          return true;
                      }),
                      0);
        }
        // Ends the loop with a failure if the write is still being killed at step 20.
        ASSERT_LT(k, 20) << "the write never finished";
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(sawNew);
    // A write, a flush, a rename and the folder's flush at least.
    EXPECT_GE(killed, 4);
}

} // namespace
