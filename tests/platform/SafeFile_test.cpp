// The one write path: contents, modes, what a stop at every step leaves
// (failed step or killed process), the lock-protected scratch file, and the
// program's folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FileStepTestTools.h"
#include "TestFiles.h"
#include "files/SafeFile.h"

namespace {

using filetest::StepStopper;
using testfiles::Bytes;
using testfiles::ReadFile;
using testfiles::TempFolder;
using testfiles::WriteFile;

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Contents of several pieces that differ in every piece, so that a mix of
// old and new would show.
Bytes Contents(unsigned char fill, size_t pieces)
{
    Bytes bytes(pieces * files::kWritePiece + files::kWritePiece / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(fill + i / files::kWritePiece);
    return bytes;
}

// The two ways to write, as the table of the stop tests sees them.
struct WriteWay {
    const char* name;
    int (*write)(const std::string&, const unsigned char*, size_t);
    bool oldFileExists; // ReplaceFile replaces one, CreateFileOnce makes one
};

void PrintTo(const WriteWay& way, std::ostream* out)
{
    *out << way.name;
}

const WriteWay kWays[] = {
    {"Replace", files::ReplaceFile, true},
    {"CreateOnce", files::CreateFileOnce, false},
};

class WriteStops : public ::testing::TestWithParam<WriteWay> {
protected:
    void SetUp() override
    {
        fPath = fFolder.File("file.dat");
        Restore();
    }
    // The state before the write: the old file, or none.
    void Restore() const
    {
        if (GetParam().oldFileExists)
            ASSERT_EQ(files::ReplaceFile(fPath, fOld.data(), fOld.size()), 0);
        else
            std::filesystem::remove(fPath);
    }
    int Write() const { return GetParam().write(fPath, fNew.data(), fNew.size()); }

    // What lies at the path: the old contents, the new ones or nothing.
    void ExpectOldOrNew(bool expectNew, const std::string& where) const
    {
        if (expectNew) {
            EXPECT_EQ(ReadFile(fPath), fNew) << where;
            EXPECT_EQ(ModeOf(fPath), 0600u) << where;
        } else if (GetParam().oldFileExists) {
            EXPECT_EQ(ReadFile(fPath), fOld) << where;
        } else {
            EXPECT_FALSE(std::filesystem::exists(fPath)) << where;
        }
    }

    // The number of steps a whole write takes.
    int StepsOfAWrite()
    {
        const std::string other = fFolder.File("counted.dat");
        StepStopper counter(other);
        EXPECT_EQ(GetParam().write(other, fNew.data(), fNew.size()), 0);
        std::filesystem::remove(other);
        return counter.Count();
    }

    TempFolder fFolder;
    std::string fPath;
    Bytes fOld = Contents('a', 2);
    Bytes fNew = Contents('N', 3);
};

TEST_P(WriteStops, EveryStepThatFailsLeavesTheOldOrTheNewFile)
{
    const int steps = StepsOfAWrite();
    // 4 pieces, flush, rename or link, folder flush.
    ASSERT_EQ(steps, 7);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        bool placed = false;
        {
            StepStopper stopper(fPath, k, StepStopper::Action::kFail, ENOSPC);
            const int result = Write();
            ASSERT_TRUE(stopper.Stopped());
            placed = filetest::NewFileIsInPlace(stopper.StoppedStep());
            // A folder that cannot be flushed is not reported: the file is whole.
            EXPECT_EQ(result, placed ? 0 : ENOSPC) << filetest::StepName(stopper.StoppedStep());
        }
        ExpectOldOrNew(placed, "after the stop");
        EXPECT_EQ(Entries(fFolder.Path()).count("file.dat.new"), 0u);
        Restore();
    }
}

TEST_P(WriteStops, EveryStepAtWhichTheWriterIsKilledLeavesTheOldOrTheNewFile)
{
    const int steps = StepsOfAWrite();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        ASSERT_TRUE(filetest::KilledAtStep(fPath, k, [&] { Write(); }));

        // Steps 1 to steps - 2 come before the new file is in place.
        ExpectOldOrNew(k == steps, "after the kill");
        // A killed writer leaves at most its scratch file, which the next write reuses.
        const std::set<std::string> entries = Entries(fFolder.Path());
        EXPECT_LE(entries.size(), 2u);
        ASSERT_EQ(files::ReplaceFile(fPath, fOld.data(), fOld.size()), 0);
        EXPECT_EQ(Entries(fFolder.Path()), std::set<std::string>{"file.dat"});
        Restore();
    }
}

TEST_P(WriteStops, APowerLossAtEveryStepLeavesTheOldFileOrNoneAndOnlyAScratchFileTheNextWriteTakes)
{
    const int steps = StepsOfAWrite();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        ASSERT_TRUE(filetest::KilledAtStep(fPath, k, [&] { Write(); }, StepStopper::Action::kPowerLoss));
        // Until the folder is flushed the new name is not kept: even a stop
        // just before that flush finds the old file, or none.
        ExpectOldOrNew(false, "after the power loss");
        const std::set<std::string> entries = Entries(fFolder.Path());
        for (const std::string& name : entries)
            EXPECT_TRUE(name == "file.dat" || name == "file.dat.new") << name;
        if (entries.count("file.dat.new") != 0) {
            // Unflushed pieces are gone; a flushed scratch file is whole.
            const Bytes scratch = ReadFile(fPath + ".new");
            EXPECT_TRUE(scratch.empty() || scratch == fNew) << scratch.size() << " bytes";
        }
        ASSERT_EQ(files::ReplaceFile(fPath, fOld.data(), fOld.size()), 0);
        EXPECT_EQ(Entries(fFolder.Path()), std::set<std::string>{"file.dat"});
        Restore();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WriteStops, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulated power loss itself: a file written in place loses what was
// not flushed, a rename not followed by a flush of its folder is undone and
// the replaced file comes back, and a write that went all the way through
// stays whole when the power fails during the next one.
TEST(SafeFile, APowerLossDropsWhatWasNotFlushedAndKeepsWhatWas)
{
    TempFolder folder;
    const std::string path = folder.File("file.dat");
    const std::string beside = folder.File("file.dat.tmp");
    const Bytes old = Contents('a', 1);
    const Bytes contents = Contents('N', 2);
    struct Case {
        const char* name;
        const char* stoppedPath; // the path whose steps are counted
        int stopAt;
        Bytes expected;          // at `path` afterwards
        bool expectBeside;       // the file written beside is there, whole
    };
    const Case cases[] = {
        // Three pieces, then the flush: stopped before it, no piece was kept.
        {"in place, before its flush", "file.dat", 4, Bytes{}, false},
        // Written beside, flushed, renamed, stopped before the folder flush.
        {"renamed, before the folder flush", "file.dat", 2, old, true},
        {"whole, during the next write", "other.dat", 1, contents, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::filesystem::remove(beside);
        const std::string stopped = folder.File(c.stoppedPath);
        ASSERT_TRUE(filetest::KilledAtStep(
            stopped, c.stopAt,
            [&] {
                if (c.expectBeside) {
                    WriteFile(path, old);
                    files::WriteNewFile(beside, contents.data(), contents.size());
                    files::RenameOver(beside, path);
                } else if (c.expected.empty()) {
                    files::WriteNewFile(path, contents.data(), contents.size());
                } else {
                    files::ReplaceFile(path, contents.data(), contents.size());
                    files::ReplaceFile(stopped, old.data(), old.size());
                }
            },
            StepStopper::Action::kPowerLoss));
        EXPECT_EQ(ReadFile(path), c.expected);
        EXPECT_EQ(std::filesystem::exists(beside), c.expectBeside);
        if (c.expectBeside)
            EXPECT_EQ(ReadFile(beside), contents);
    }
}

TEST(SafeFile, ReplaceWritesTheContentsWithMode0600AndLeavesNothingBeside)
{
    TempFolder folder;
    const std::string path = folder.File("store");
    WriteFile(path, Bytes(10, 'o'));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const Bytes contents = Contents('x', 1);
    ASSERT_EQ(files::ReplaceFile(path, contents.data(), contents.size()), 0);
    EXPECT_EQ(ReadFile(path), contents);
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_EQ(files::ReplaceFile(path, nullptr, 0), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"store"});
}

TEST(SafeFile, CreateOnceNeverReplacesAFileThatIsThere)
{
    TempFolder folder;
    const std::string path = folder.File("keys");
    const Bytes first(20, '1');
    const Bytes second(30, '2');
    ASSERT_EQ(files::CreateFileOnce(path, first.data(), first.size()), 0);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(files::CreateFileOnce(path, second.data(), second.size()), EEXIST);
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"keys"});
}

TEST(SafeFile, SetAsideNeverReplacesAnEarlierSetAsideFile)
{
    TempFolder folder;
    const std::string path = folder.File("store");
    const Bytes first(20, '1');
    const Bytes second(30, '2');
    std::string aside;
    ASSERT_EQ(files::CreateFileOnce(path, first.data(), first.size()), 0);
    ASSERT_EQ(files::SetFileAside(path, ".damaged", aside), 0);
    EXPECT_EQ(aside, path + ".damaged");
    ASSERT_EQ(files::CreateFileOnce(path, second.data(), second.size()), 0);
    ASSERT_EQ(files::SetFileAside(path, ".damaged", aside), 0);
    EXPECT_EQ(aside, path + ".damaged.1");
    EXPECT_EQ(ReadFile(path + ".damaged"), first);
    EXPECT_EQ(ReadFile(path + ".damaged.1"), second);
    EXPECT_EQ(Entries(folder.Path()), (std::set<std::string>{"store.damaged", "store.damaged.1"}));
    // Nothing to set aside: the error, and `aside` keeps what it held.
    EXPECT_EQ(files::SetFileAside(path, ".damaged", aside), ENOENT);
    EXPECT_EQ(aside, path + ".damaged.1");
}

TEST(SafeFile, ScratchFileLeftByACrashIsReusedWithMode0600)
{
    TempFolder folder;
    const std::string path = folder.File("store");
    WriteFile(path + ".new", Bytes(50000, 'j'));
    ASSERT_EQ(::chmod((path + ".new").c_str(), 0644), 0);
    const Bytes contents(5, 'f');
    ASSERT_EQ(files::ReplaceFile(path, contents.data(), contents.size()), 0);
    EXPECT_EQ(ReadFile(path), contents);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"store"});
}

TEST(SafeFile, ScratchNameThatIsALinkOrAFolderFailsAndTouchesNothing)
{
    TempFolder folder;
    const std::string path = folder.File("store");
    const std::string target = folder.File("elsewhere");
    const Bytes old(7, 'o');
    WriteFile(path, old);
    WriteFile(target, old);
    const Bytes contents(5, 'n');

    ASSERT_EQ(::symlink(target.c_str(), (path + ".new").c_str()), 0);
    EXPECT_EQ(files::ReplaceFile(path, contents.data(), contents.size()), ELOOP);
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(ReadFile(path), old);
    std::filesystem::remove(path + ".new");

    ASSERT_EQ(::mkdir((path + ".new").c_str(), 0700), 0);
    EXPECT_NE(files::ReplaceFile(path, contents.data(), contents.size()), 0);
    EXPECT_EQ(ReadFile(path), old);
}

TEST(SafeFile, MissingFolderFailsWithENOENT)
{
    TempFolder folder;
    const Bytes contents(5, 'n');
    EXPECT_EQ(files::ReplaceFile(folder.File("none/store"), contents.data(), contents.size()), ENOENT);
    EXPECT_EQ(files::CreateFileOnce(folder.File("none/keys"), contents.data(), contents.size()), ENOENT);
    EXPECT_EQ(files::ReplaceFile(folder.File("store"), nullptr, 3), EINVAL);
}

TEST(SafeFile, MakeFoldersCreatesEveryMissingFolderPrivately)
{
    TempFolder folder;
    const std::string deep = folder.File("a/b/c");
    ASSERT_EQ(files::MakeFolders(deep), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(ModeOf(folder.File("a")) & 0077, 0u);
    EXPECT_EQ(ModeOf(deep) & 0077, 0u);
    EXPECT_EQ(files::MakeFolders(deep), 0);
    WriteFile(folder.File("plain"), Bytes(1, 'p'));
    EXPECT_EQ(files::MakeFolders(folder.File("plain/sub")), ENOTDIR);
}

// Sets or unsets environment variables for one test and puts them back.
class Environment {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        fSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        for (auto it = fSaved.rbegin(); it != fSaved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

struct FolderCase {
    const char* name;
    const char* xdgConfig;
    const char* xdgData;
    const char* home;
    const char* configuration;
    const char* data;
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolders, FollowTheVariablesAndFallBackToTheHome)
{
    const FolderCase& c = GetParam();
    Environment environment;
    environment.Set("XDG_CONFIG_HOME", c.xdgConfig);
    environment.Set("XDG_DATA_HOME", c.xdgData);
    environment.Set("HOME", c.home);
    EXPECT_EQ(files::ConfigurationFolder(), c.configuration);
    EXPECT_EQ(files::DataFolder(), c.data);
}

const FolderCase kFolderCases[] = {
    {"Variables", "/x/conf", "/x/data", "/home/u", "/x/conf/zentavo", "/x/data/zentavo"},
    {"Unset", nullptr, nullptr, "/home/u", "/home/u/.config/zentavo", "/home/u/.local/share/zentavo"},
    {"Empty", "", "", "/home/u", "/home/u/.config/zentavo", "/home/u/.local/share/zentavo"},
    {"NoHome", nullptr, nullptr, nullptr, "./.config/zentavo", "./.local/share/zentavo"},
    {"OneOfTwo", "/x/conf", nullptr, "/home/u", "/x/conf/zentavo", "/home/u/.local/share/zentavo"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolders, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
