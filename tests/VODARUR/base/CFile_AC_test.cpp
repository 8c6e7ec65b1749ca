/*
 * Runs a file object, made of a path and an optional descriptor, and the stream on top of it
 * against the real file system. The fixture gives each test its own folder, and the tests build
 * their files there, mostly through CFile_AC itself. Many operations return an error code, with 0
 * for success, while the stream and getters that return a value throw CException_AC instead.
 * Within a test the order matters, because later checks rely on the files, positions and open
 * state left by earlier ones.
 */
#include "CFile_AC.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CException_AC.h"

namespace CFile_AC_test {

namespace {

// A fresh folder per test, removed with everything in it afterwards.
class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty TMPDIR counts like a missing one; otherwise the folder would be created
        // directly under the root.
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp needs the six X at the end and overwrites them in place, so the string must be
        // writable and holds the real name afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cfile-test-XXXXXX";
        // A failure here leaves fDir empty and skips the test body, but TearDown still runs.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fDir = pattern;
    }
    void TearDown() override
    {
        // Without a folder there is nothing to remove, and the command must not be built from an
        // empty path.
        if (!fDir.empty()) {
            // Gives the owner full access to the top folder again. Folders inside it are not
            // covered, so a test that locks one must unlock it itself.
            chmod(fDir.c_str(), 0700);
            const std::string command = "rm -rf '" + fDir + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    std::string PathOf(const std::string& name) const { return fDir + "/" + name; }
    // Creates an empty file and leaves it closed. The ASSERT leaves only this helper, so the
    // calling test goes on after a failure.
    void Touch(const std::string& name) const
    {
        CFile_AC file(PathOf(name), false);
        ASSERT_EQ(file.Create(), 0) << name;
    }
    // Any failure of stat counts as absent, including a folder that may not be searched.
    static bool Exists(const std::string& path)
    {
        struct stat s{};
        return stat(path.c_str(), &s) == 0;
    }

    // Stays empty until mkdtemp has succeeded, which is what TearDown tests.
    std::string fDir;
};

// Turns a thrown error into a return value, with 0 for no exception. The action is a plain
// function pointer, so the lambdas cannot capture and get the file as an argument.
int32_t ErrorOf(void (*action)(CFile_AC&), CFile_AC& file)
{
    try {
        action(file);
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

} // namespace

TEST_F(CFileTest, CreateOpenReadWriteAndPositionThroughTheStream)
{
    CFile_AC file(PathOf("data.bin"), false);
    EXPECT_FALSE(file.IsOpen());
    // Closing a file that is not open is a success, not an error.
    EXPECT_EQ(file.Close(), 0);

    ASSERT_EQ(file.Create(), 0);
    EXPECT_FALSE(file.IsOpen()); // Create closes again at once
    struct stat status{};
    ASSERT_EQ(stat(file.GetPath().c_str(), &status), 0);
    // The mode 0600 gives access to the owner alone. A usual umask such as 022 removes none of
    // these bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Open takes no flags of its own, so they have to be set before it.
    file.SetOpenFlags(O_RDWR);
    ASSERT_EQ(file.Open(), 0);
    const int descriptor = file.GetDescriptor();
    // Opening an open file succeeds and keeps the descriptor along with its old access mode: the
    // writes below still work despite O_RDONLY.
    EXPECT_EQ(file.DoOpen(O_RDONLY), 0);
    EXPECT_EQ(file.GetDescriptor(), descriptor);

    {
        CFileStream_AC stream(file);
        stream.WriteLong(0x01020304);
        stream.WriteShort(-2);
        stream.WriteCString("zentavo");
        // 4 + 2 + 7 = 13 bytes, so WriteCString stores neither a terminator nor a length.
        EXPECT_EQ(stream.GetPosition(), 13);
        EXPECT_EQ(stream.GetSize(), 13);

        stream.SetPosition(0);
        EXPECT_EQ(stream.ReadLong(), 0x01020304);
        EXPECT_EQ(stream.ReadShort(), -2);
        // One byte more than is read, so the zero after the 7 characters ends the string.
        char text[8] = {};
        stream.Read(text, 7);
        EXPECT_STREQ(text, "zentavo");

        // Reading past the end delivers what is there, then fails with 301.
        stream.SetPosition(10);
        // From position 10 of 13 only 3 of the 5 requested bytes exist. They must be in the buffer
        // although the call throws.
        char tail[6] = {};
        try {
            stream.Read(tail, 5);
            FAIL() << "no end of data";
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), 301);
        }
        EXPECT_EQ(std::string(tail, 3), "avo");

        // The position was 13 after the failed read and is pulled back to the new end.
        stream.SetSize(4);
        EXPECT_EQ(stream.GetSize(), 4);
        EXPECT_EQ(stream.GetPosition(), 4);
    }
    EXPECT_TRUE(file.IsOpen()); // the stream does not close the file

    // End of file: 301 and the count stays as it was.
    char byte = 0;
    // The file has 4 bytes and the position is 4, so nothing can be read. Since the count stays 1,
    // it must not be taken as the number of bytes read when the result is 301.
    int32_t count = 1;
    EXPECT_EQ(file.ReadData(&byte, count), 301);
    EXPECT_EQ(count, 1);

    // SetEOF moves a position beyond the new end back to it, and only that.
    char zeros[30] = {};
    int32_t n = sizeof zeros;
    file.Seek(0, SEEK_SET);
    ASSERT_EQ(file.WriteData(zeros, n), 0);
    EXPECT_EQ(n, 30);
    // Position 20 lies beyond the new end 10 and moves to 10. Below, position 5 lies before the
    // new end 8 and stays.
    file.Seek(20, SEEK_SET);
    EXPECT_EQ(file.SetEOF(10), 0);
    EXPECT_EQ(file.Tell(), 10);
    file.Seek(5, SEEK_SET);
    EXPECT_EQ(file.SetEOF(8), 0);
    EXPECT_EQ(file.Tell(), 5);
    int32_t size = 0;
    EXPECT_EQ(file.GetSize(size), 0);
    EXPECT_EQ(size, 8);

    // The file is still open here; Delete closes it as well as removing it.
    EXPECT_EQ(file.Delete(), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(Exists(file.GetPath()));

    // A file created by opening it gets the same private mode.
    CFile_AC created(PathOf("opened.bin"), true);
    created.SetOpenFlags(O_CREAT | O_WRONLY);
    ASSERT_EQ(created.OpenIfKeptOpen(), 0);
    EXPECT_TRUE(created.IsOpen());
    // Reports success without closing, because the file was constructed with true as its second
    // argument.
    EXPECT_EQ(created.CloseIfNotKeptOpen(), 0);
    EXPECT_TRUE(created.IsOpen());
    ASSERT_EQ(stat(created.GetPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A stream without a file fails with 100.
    CFileStream_AC orphan(nullptr);
    // The constructor accepted the null file; the failure comes with the first use.
    try {
        orphan.GetSize();
        FAIL() << "no failure";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }
}

TEST_F(CFileTest, ErrorCodesComeFromErrno)
{
    Touch("exists");
    ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0700), 0);

    struct Case {
        const char* what;
        std::string path;
        int flags;
        int32_t code;
    };
    const Case cases[] = {
        {"missing file", PathOf("missing"), O_RDONLY, 701},
        {"missing folder", PathOf("nowhere/file"), O_CREAT | O_WRONLY, 701},
        {"exclusive create of an existing file", PathOf("exists"), O_CREAT | O_EXCL | O_WRONLY, 706},
        {"folder opened for writing", PathOf("folder"), O_WRONLY, MapErrnoToError(EISDIR)},
        {"file used as a folder", PathOf("exists/file"), O_RDONLY, MapErrnoToError(ENOTDIR)},
    };
    for (const Case& c : cases) {
        CFile_AC file(c.path, false);
        EXPECT_EQ(file.DoOpen(c.flags), c.code) << c.what;
        EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    // If the mapping gave 0, the two rows above that take their code from it would expect a
    // successful open.
    EXPECT_NE(MapErrnoToError(EISDIR), 0);
    EXPECT_NE(MapErrnoToError(ENOTDIR), 0);

    CFile_AC missing(PathOf("nowhere/file"), false);
    EXPECT_EQ(missing.Create(), 701);
    int32_t size = 0;
    EXPECT_EQ(missing.GetSize(size), 701);
    EXPECT_EQ(missing.Delete(), 701);
    // These getters return their result directly, so the error can only arrive as an exception.
    EXPECT_EQ(ErrorOf([](CFile_AC& f) { f.GetModificationTime(); }, missing), 701);
    EXPECT_EQ(ErrorOf([](CFile_AC& f) { f.GetVolumeName(); }, missing), 701);

    // Operations on a closed descriptor: EBADF is 707.
    CFile_AC closed(PathOf("exists"), false);
    char byte = 0;
    int32_t count = 1;
    // The file exists, so 707 comes from the missing descriptor and not from the path.
    EXPECT_EQ(closed.ReadData(&byte, count), 707);
    EXPECT_EQ(closed.WriteData(&byte, count), 707);
    EXPECT_EQ(ErrorOf([](CFile_AC& f) { f.Tell(); }, closed), 707);
    EXPECT_EQ(closed.SetEOF(0), 707);

    // Writing a file opened for reading.
    closed.SetOpenFlags(O_RDONLY);
    ASSERT_EQ(closed.Open(), 0);
    // Writing through a read-only descriptor is EBADF too, so this gives the same 707 as a closed
    // file.
    EXPECT_EQ(closed.WriteData(&byte, count), 707);
}

TEST_F(CFileTest, PathHelpers)
{
    struct Replace {
        std::string path;
        const char* name;
        std::string result;
    };
    // The result is the directory name, a slash and the new name. That is why a bare "y.txt" gives
    // "./z", and "/y", whose directory is "/", gives "//z".
    for (const Replace& r : {Replace{"/x/y.txt", "z", "/x/z"}, Replace{"y.txt", "z", "./z"}, Replace{"/y", "z", "//z"}}) {
        std::string path = r.path;
        CFile_AC::ReplaceName(path, CStr255_AC(r.name));
        EXPECT_EQ(path, r.result) << r.path;
    }
    std::string unchanged = "/x/y.txt";
    try {
        CFile_AC::ReplaceName(unchanged, CStr255_AC(""));
        FAIL() << "empty name accepted";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 701);
    }
    // A refused name must leave the caller's string as it was.
    EXPECT_EQ(unchanged, "/x/y.txt");

    struct Append {
        std::string path;
        std::string result;
    };
    // A slash is added only where one is needed: not after an empty path, nor after one that
    // already ends in a slash.
    for (const Append& a : {Append{"", "a"}, Append{"/x", "/x/a"}, Append{"/x/", "/x/a"}, Append{"/", "/a"}}) {
        std::string path = a.path;
        CFile_AC::AppendPathComponent(path, std::string("a"));
        EXPECT_EQ(path, a.result) << "'" << a.path << "'";
        // The first call changed the string, so it is reset for the second overload.
        path = a.path;
        CFile_AC::AppendPathComponent(path, CStr255_AC("a"));
        EXPECT_EQ(path, a.result) << "'" << a.path << "'";
    }

    struct Split {
        std::string path, base, dir;
    };
    for (const Split& s : {Split{"/x/y.txt", "y.txt", "/x"}, Split{"/x/y/", "y", "/x"}, Split{"a", "a", "."},
                           Split{"/", "/", "/"}, Split{"", ".", "."}}) {
        EXPECT_EQ(CFile_AC::GetBaseName(s.path), s.base) << s.path;
        EXPECT_EQ(CFile_AC::GetDirName(s.path), s.dir) << s.path;
    }

    // None of these files exists; the comparison works on the path text, so a doubled slash makes
    // a difference.
    CFile_AC a("/x/a", false), same("/x/a", false), doubled("/x//a", false);
    EXPECT_TRUE(a.IsSameFile(&a));
    EXPECT_TRUE(a.IsSameFile(&same));
    EXPECT_FALSE(a.IsSameFile(&doubled));
    try {
        a.IsSameFile(nullptr);
        FAIL() << "null accepted";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }

    CFile_AC named("/x/y.txt", false);
    EXPECT_EQ(named.GetName().View(), "y.txt");
    EXPECT_EQ(named.GetParentPath(), "/x");
    named.SetName(CStr255_AC("z.dat"));
    EXPECT_EQ(named.GetPath(), "/x/z.dat");

    // Assignment copies only the path; a copy never shares a descriptor.
    Touch("open");
    CFile_AC open(PathOf("open"), true);
    open.SetOpenFlags(O_RDONLY);
    ASSERT_EQ(open.Open(), 0);
    CFile_AC copy(open);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(copy.GetPath(), open.GetPath());
    CFile_AC assigned(false);
    assigned = open;
    EXPECT_EQ(assigned.GetPath(), open.GetPath());
    EXPECT_FALSE(assigned.IsOpen());
}

TEST_F(CFileTest, MakeUniquePathName)
{
    Touch("a.tar.gz");
    Touch("b");
    Touch("c.txt");
    Touch("c-1.txt");
    Touch("c-2.txt");
    ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0700), 0);

    struct Case {
        std::string path;
        bool result;
        std::string expected; // the path afterwards
    };
    const std::string longName(300, 'n');
    // The counter goes before the first dot of the name, not the last: "a.tar.gz" becomes
    // "a-1.tar.gz". It rises until a name is free, so "c.txt" skips 1 and 2 and ends at 3. On
    // failure the path stays unchanged.
    const Case cases[] = {
        {PathOf("free.txt"), true, PathOf("free.txt")},
        {PathOf("a.tar.gz"), true, PathOf("a-1.tar.gz")},
        {PathOf("b"), true, PathOf("b-1")},
        {PathOf("c.txt"), true, PathOf("c-3.txt")},
        {PathOf("folder"), true, PathOf("folder-1")},
        {PathOf("missing/x.txt"), false, PathOf("missing/x.txt")},
        {PathOf("b/x.txt"), false, PathOf("b/x.txt")}, // the parent is a file
    };
    for (const Case& c : cases) {
        // A copy, because the method rewrites its argument.
        std::string path = c.path;
        EXPECT_EQ(CFile_AC::MakeUniquePathName(path), c.result) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }

    // A name that is too long is shortened until it fits.
    std::string path = PathOf(longName + ".txt");
    ASSERT_TRUE(CFile_AC::MakeUniquePathName(path));
    const std::string base = CFile_AC::GetBaseName(path);
    EXPECT_LE(base.size(), 255u);
    // The stem is what gets shortened; the counter and the extension survive whole.
    EXPECT_EQ(base.substr(base.size() - 6), "-1.txt");
    CFile_AC fits(path, false);
    EXPECT_EQ(fits.Create(), 0);

    CFile_AC own(PathOf("b"), false);
    // Still "b-1", as in the table above, because finding a name does not create the file.
    EXPECT_TRUE(own.MakeUniquePath());
    EXPECT_EQ(own.GetPath(), PathOf("b-1"));

    // A folder we may not write to gives no name. Root may write anywhere,
    // so this part only means something for an ordinary user.
    ASSERT_EQ(mkdir(PathOf("readonly").c_str(), 0700), 0);
    // With 0555 the folder can be searched but not written, so a lookup finds the name free
    // although no file could be created there.
    ASSERT_EQ(chmod(PathOf("readonly").c_str(), 0555), 0);
    if (geteuid() != 0) {
        std::string inside = PathOf("readonly/x.txt");
        EXPECT_FALSE(CFile_AC::MakeUniquePathName(inside));
        ASSERT_EQ(chmod(PathOf("readonly").c_str(), 0000), 0);
        inside = PathOf("readonly/x.txt");
        EXPECT_FALSE(CFile_AC::MakeUniquePathName(inside)); // EACCES, no endless loop
    }
    // TearDown restores only the top folder, so this one is made accessible again here.
    chmod(PathOf("readonly").c_str(), 0700);
}

TEST_F(CFileTest, VolumeQuestions)
{
    Touch("one");
    Touch("two");
    CFile_AC one(PathOf("one"), false), two(PathOf("two"), false), proc("/proc/self/status", false);

    int32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0, p0 = 0, p1 = 0;
    ASSERT_EQ(one.GetVolumeID(a0, a1), 0);
    ASSERT_EQ(two.GetVolumeID(b0, b1), 0);
    ASSERT_EQ(proc.GetVolumeID(p0, p1), 0);
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
    // The identifier has two parts, and volumes differ as soon as one part does. The proc file
    // lies on a file system of its own.
    EXPECT_TRUE(a0 != p0 || a1 != p1);

    // Starts as true, so the check below passes only if the call really stores false.
    bool readOnly = true;
    ASSERT_EQ(one.IsReadOnlyVolume(readOnly), 0);
    EXPECT_FALSE(readOnly);
    CFile_AC missing(PathOf("missing/x"), false);
    EXPECT_EQ(missing.IsReadOnlyVolume(readOnly), 701);
    EXPECT_EQ(missing.GetVolumeID(a0, a1), 701);

    const CStr255_AC name = one.GetVolumeName();
    EXPECT_FALSE(name.IsEmpty());
    EXPECT_EQ(two.GetVolumeName(), name);
    EXPECT_EQ(proc.GetVolumeName().View(), "proc"); // the last component of its mount point

    // A path that cannot be looked up is answered with false, not with an exception.
    EXPECT_FALSE(CFile_AC::IsPathOnEjectableVolume(PathOf("missing/x")));
    EXPECT_FALSE(proc.IsOnEjectableVolume());
    // A rough lower bound that a time left at 0 would fail.
    EXPECT_GT(one.GetModificationTime(), 1000000000);
}

}  // namespace CFile_AC_test
