// Owner and mode of files that hold secrets: read, and narrowed to the owner
// on the file itself; another user's file is left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "TestFiles.h"
#include "files/FileAccess.h"

namespace {

using testfiles::Bytes;
using testfiles::ReadFile;
using testfiles::TempFolder;
using testfiles::WriteFile;

// The mode is read here with stat rather than with GetFileAccess, so the check of what
// NarrowFileToOwner left does not rest on the code under test. The mask drops the file type and
// keeps the twelve mode bits: a regular file's 0100600 becomes 0600.
uint32_t PermissionBitsAt(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// In each case listed, `after` equals `mode & 0600`: 0707 loses the owner's execute bit too, and
// 0400 does not gain a write bit.
struct ModeCase {
    uint32_t mode;
    uint32_t after; // the mode NarrowFileToOwner leaves
};

class NarrowedModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NarrowedModes, LoseTheGroupAndOtherBitsAndReportWhatWasFound)
{
    TempFolder folder;
    const std::string path = folder.File("schluessel.dat");
    WriteFile(path, {'k'});
    // chmod sets the mode exactly, where a mode given at creation would be cut by the umask.
    ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);

    files::FileAccess access;
    ASSERT_EQ(files::GetFileAccess(path, access), 0);
    EXPECT_EQ(access.mode, GetParam().mode);
    EXPECT_EQ(access.owner, ::geteuid());
    EXPECT_TRUE(access.ownedByUser);

    files::FileAccess found;
    ASSERT_EQ(files::NarrowFileToOwner(path, found), 0);
    // `found` holds the mode from before the change, so a caller can still tell that 0644 was met
    // although the file is now 0600.
    EXPECT_EQ(found.mode, GetParam().mode);
    EXPECT_EQ(PermissionBitsAt(path), GetParam().after);
    EXPECT_EQ(ReadFile(path), Bytes{'k'});
}

// The test names spell the mode in octal digits, one per three bits: 0640 gives 6, 4 and 0, hence
// "Mode0640".
INSTANTIATE_TEST_SUITE_P(Modes, NarrowedModes,
                         ::testing::Values(ModeCase{0600, 0600}, ModeCase{0640, 0600}, ModeCase{0644, 0600},
                                           ModeCase{0604, 0600}, ModeCase{0666, 0600}, ModeCase{0400, 0400},
                                           ModeCase{0707, 0600}),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param.mode >> 6) +
                                                       std::to_string((info.param.mode >> 3) & 7) +
                                                       std::to_string(info.param.mode & 7); });

TEST(FileAccess, AFileOfAnotherUserIsLeftAsItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TempFolder folder;
    const std::string path = folder.File("fremd.dat");
    WriteFile(path, {'k'});
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

    files::FileAccess access;
    ASSERT_EQ(files::GetFileAccess(path, access), 0);
    EXPECT_EQ(access.owner, 65534u);
    EXPECT_FALSE(access.ownedByUser);
    files::FileAccess found;
    // This runs as root, whom the system would let change the mode, so EPERM has to come from
    // comparing the owner. `found` is filled even though the call fails.
    EXPECT_EQ(files::NarrowFileToOwner(path, found), EPERM);
    EXPECT_EQ(found.owner, 65534u);
    EXPECT_EQ(PermissionBitsAt(path), 0644u);
}

TEST(FileAccess, AMissingFileAnswersENOENT)
{
    TempFolder folder;
    files::FileAccess access;
    EXPECT_EQ(files::GetFileAccess(folder.File("fehlt"), access), ENOENT);
    EXPECT_EQ(files::NarrowFileToOwner(folder.File("fehlt"), access), ENOENT);
}

} // namespace
