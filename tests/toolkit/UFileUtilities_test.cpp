/*
 * Checks the file helpers against real files, folders, links and mounts. The fixture gives each of
 * its tests a fresh scratch folder, and SpecOf turns a bare name in its work folder into the spec
 * the helpers take. Errors are compared as classic Mac OS result codes: some helpers return them,
 * others throw and the test recovers the code through CaughtFailure. Where a helper would reach
 * the desktop or ask about a volume, a test can install a hook, which it must clear again because
 * the hook outlives the test. The real mount test works in a forked child and sends its findings
 * back as text through a pipe.
 */
#include "UFileUtilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "cf/TextEncoding.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

namespace fs = std::filesystem;

namespace {

std::string SpecName(const files::FSSpec& spec) { return files::FSSpecName(spec); }

// The stream is a temporary, so the file is written and closed by the end of the statement and the
// next call already sees its contents. An existing file is truncated first.
void Touch(const fs::path& path, const std::string& contents = "x") { std::ofstream(path) << contents; }

std::string ReadWhole(const fs::path& path)
{
    const testfiles::Bytes bytes = testfiles::ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// Owns the scratch folder and the redirected data directory. Both are set up and undone around
// each test, so tests share nothing on disk.
class FileUtilities : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart and the test name keeps tests within one run
        // apart.
        fFolder = fs::temp_directory_path() / ("file-utilities-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a folder behind under a process id that is now in use again.
        fs::remove_all(fFolder);
        fs::create_directories(fFolder / "work");
        fWork = fFolder / "work";
        fWorkID = files::FolderID(fWork.string());
        // getenv points into the environment, which the setenv below may overwrite, so the value
        // is copied into a string first.
        const char* previous = getenv("XDG_DATA_HOME");
        fPreviousData = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        // Sends whatever goes to the user's Trash into the scratch folder; the trash test looks
        // for it in data/Trash/files.
        setenv("XDG_DATA_HOME", (fFolder / "data").c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was unset must become unset again: setting it to an empty string would
        // leave it present.
        if (fPreviousData)
            setenv("XDG_DATA_HOME", fPreviousData->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(fFolder);
    }
    // The item need not exist. The result code is dropped, so a name that cannot form a spec shows
    // up only in the checks that follow.
    files::FSSpec SpecOf(const std::string& name) const
    {
        files::FSSpec spec{};
        files::MakeFSSpecForNewName(fWork.string(), name, spec);
        return spec;
    }

    fs::path fFolder;
    fs::path fWork;
    int32_t fWorkID = 0;
    // Holds no value when XDG_DATA_HOME was not set before the test.
    std::optional<std::string> fPreviousData;
};

TEST_F(FileUtilities, MakeUniqueFileNameCountsBeforeTheExtensionAndShortensWithAnEllipsis)
{
    const std::string thirty(30, 'K');
    // The expected names show a limit of 31 characters, counted as characters and not as UTF-8
    // bytes. "Kontoauszug 2024 Girokonto.pdf" has 30, and " 1" would make 32. So the base is cut
    // to 24 characters, and the ellipsis, " 1" and ".pdf" bring it to exactly 31. Only the last
    // extension is kept apart, and a leading dot starts no extension.
    const struct {
        std::vector<std::string> existing;
        std::string name;
        int16_t result;
        std::string expected;
    } cases[] = {
        {{}, "neu.txt", 0, "neu.txt"},
        {{"report.txt", "report 1.txt"}, "report.txt", 0, "report 2.txt"},
        {{"Ordner"}, "Ordner", 0, "Ordner 1"},
        {{"archiv.tar.gz"}, "archiv.tar.gz", 0, "archiv.tar 1.gz"},
        {{".hidden"}, ".hidden", 0, ".hidden 1"},
        // 30 characters and " 1" would reach 32: 29 of them, the last an ellipsis.
        {{thirty}, thirty, 0, std::string(28, 'K') + "\u2026 1"},
        {{"Kontoauszug 2024 Girokonto.pdf"}, "Kontoauszug 2024 Girokonto.pdf", 0, "Kontoauszug 2024 Girokon\u2026 1.pdf"},
        // The extension alone fills the name: nothing of the base would remain.
        {{"a." + std::string(29, 'e')}, "a." + std::string(29, 'e'), -37, "a." + std::string(29, 'e')},
        {{"M\u00fcller.txt"}, "M\u00fcller.txt", 0, "M\u00fcller 1.txt"},
    };
    // The folder is emptied for each row, so names left by one row cannot push up the count in the
    // next.
    for (const auto& c : cases) {
        fs::remove_all(fWork);
        fs::create_directories(fWork);
        for (const std::string& name : c.existing)
            Touch(fWork / name);
        files::FSSpec spec = SpecOf(c.name);
        EXPECT_EQ(MakeUniqueFileName(spec), c.result) << c.name;
        // Also checked for the failing row, where the spec has to keep the name it came with.
        EXPECT_EQ(SpecName(spec), c.expected) << c.name;
        // fWorkID was taken before the folder was deleted and made again, so this also expects the
        // path to keep its id.
        EXPECT_EQ(int32_t{spec.parID}, fWorkID);
    }
}

// The name "a 1.txt" is free in the source folder but taken in the destination. The next round
// then starts from "a 1.txt" instead of "a.txt" and yields "a 1 1.txt", which is free in both, and
// both specs receive it.
TEST_F(FileUtilities, MakeUniqueNameForMoveFindsOneNameFreeInBothFolders)
{
    fs::create_directories(fFolder / "other");
    Touch(fWork / "a.txt");
    Touch(fWork / "a 2.txt");
    Touch(fFolder / "other" / "a 1.txt");
    files::FSSpec source = SpecOf("a.txt");
    files::FSSpec destination{};
    files::MakeFSSpecForNewName((fFolder / "other").string(), "a.txt", destination);
    EXPECT_EQ(MakeUniqueNameForMove(source, destination), 0);
    // "a 1.txt" is taken in the destination, so the count goes on from it.
    EXPECT_EQ(SpecName(source), "a 1 1.txt");
    EXPECT_EQ(SpecName(destination), "a 1 1.txt");
}

TEST_F(FileUtilities, FindOrCreateFolderCreatesResolvesFolderLinksAndRefusesFileLinks)
{
    fs::create_directories(fFolder / "target");
    Touch(fFolder / "file");
    fs::create_directory_symlink(fFolder / "target", fWork / "Link to folder");
    fs::create_symlink(fFolder / "file", fWork / "Link to file");
    fs::create_symlink(fFolder / "nowhere", fWork / "Dangling");
    Touch(fWork / "plain file");

    struct Outcome {
        int16_t error;
        bool created, notWritable, alias;
        fs::path folder; // empty: no id expected
    };
    // Without the create flag a missing folder gives -43. A link to a folder yields the id of its
    // target. A file, or a link to one, gives -51 even with create set, and a dangling link gives
    // -43 instead of being replaced by a new folder. A name with a slash is refused with -37.
    const struct {
        const char* name;
        bool create;
        Outcome expected;
    } cases[] = {
        {"Profile", true, {0, true, false, false, fWork / "Profile"}},
        {"Protokolle", false, {-43, false, false, false, {}}},
        {"Link to folder", false, {0, false, false, true, fFolder / "target"}},
        {"Link to file", true, {-51, false, false, true, {}}},
        {"plain file", true, {-51, false, false, false, {}}},
        {"Dangling", true, {-43, false, false, false, {}}},
        {"a/b", true, {-37, false, false, false, {}}},
    };
    for (const auto& c : cases) {
        // The flags start at true so that a call which leaves them untouched fails the rows that
        // expect false.
        bool created = true, notWritable = true, alias = false;
        int32_t id = -1;
        int16_t volume = -1;
        EXPECT_EQ(FindOrCreateFolder(c.name, 0, fWorkID, c.create, true, created, notWritable, alias, id, volume),
                  c.expected.error)
            << c.name;
        EXPECT_EQ(created, c.expected.created) << c.name;
        EXPECT_EQ(notWritable, c.expected.notWritable) << c.name;
        // The alias flag, the id and the volume are compared on success only; created and
        // notWritable are compared for failing rows too.
        if (c.expected.error == 0) {
            EXPECT_EQ(alias, c.expected.alias) << c.name;
            EXPECT_EQ(fs::path(files::FolderPath(id)), c.expected.folder) << c.name;
            EXPECT_TRUE(fs::is_directory(files::FolderPath(id))) << c.name;
            EXPECT_EQ(volume, 0);
        }
    }
    bool created = false, notWritable = false, alias = false;
    int32_t id = 0;
    int16_t volume = 0;
    // No folder has been given the id 999999, so the parent itself cannot be found, which is told
    // apart from a missing child by -120 instead of -43.
    EXPECT_EQ(FindOrCreateFolder("x", 0, 999999, true, false, created, notWritable, alias, id, volume), -120);
}

TEST_F(FileUtilities, LocateFolderItemReadsAFileURL)
{
    fs::create_directories(fWork / "Mit Leer" / "Skripte");
    Touch(fWork / "Mit Leer" / "Skript.txt");
    fs::create_directory_symlink(fWork / "Mit Leer" / "Skripte", fWork / "Mit Leer" / "Verweis");
    // Only the space written here is escaped. The path of the work folder goes in as it is, so the
    // test relies on a temporary directory whose path needs no escaping.
    const std::string url = "file://" + fWork.string() + "/Mit%20Leer";
    // For a wanted folder the id is that of the item itself; for a file it is that of the folder
    // holding it. A link to a folder gives -51 unless aliases are allowed, and then resolves to
    // its target. A plain path, an escape cut short as in "%2" and a scheme other than file all
    // give -108.
    const struct {
        std::string url;
        const char* name;
        bool wantFolder, aliasAllowed;
        int16_t error;
        fs::path folder;
    } cases[] = {
        {url, "Skripte", true, false, 0, fWork / "Mit Leer" / "Skripte"},
        {url, "Skript.txt", false, false, 0, fWork / "Mit Leer"},
        {url, "Skript.txt", true, false, -51, {}},
        {url, "Verweis", true, false, -51, {}},
        {url, "Verweis", true, true, 0, fWork / "Mit Leer" / "Skripte"},
        {url, "Fehlt", true, true, -43, {}},
        {fWork.string(), "Skripte", true, true, -108, {}},
        {"file://" + fWork.string() + "/Mit%2", "Skripte", true, true, -108, {}},
        {"http://example.org/x", "Skripte", true, true, -108, {}},
    };
    for (const auto& c : cases) {
        int32_t id = 0;
        int16_t volume = -1;
        EXPECT_EQ(LocateFolderItem(c.url, c.name, c.wantFolder, c.aliasAllowed, id, volume), c.error)
            << c.url << " " << c.name;
        if (c.error == 0)
            EXPECT_EQ(fs::path(files::FolderPath(id)), c.folder) << c.name;
    }
}

TEST_F(FileUtilities, PathsAndURLsOfItemsNotMadeYet)
{
    files::FSSpec spec = SpecOf("Neue Datei.txt");
    char buffer[512];
    ASSERT_EQ(FSSpecToPath(spec, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), fWork.string() + "/Neue Datei.txt");
    // The size passed in counts the terminating zero, so this is the smallest buffer that works.
    // One byte less gives -108 and leaves an empty string instead of a truncated path.
    const std::size_t exact = std::strlen(buffer) + 1;
    EXPECT_EQ(FSSpecToPath(spec, buffer, exact), 0);
    EXPECT_EQ(FSSpecToPath(spec, buffer, exact - 1), -108);
    EXPECT_STREQ(buffer, "");
    std::string url;
    ASSERT_EQ(FSSpecToCFURL(spec, url), 0);
    EXPECT_EQ(url, "file://" + fWork.string() + "/Neue%20Datei.txt");

    char made[64];
    // The flag after each string tells whether it is already UTF-8; false means Mac Roman, which
    // is converted. Here the folder part stays and the name is converted, and two lines down it is
    // the other way round. A slash is put between the parts only if the first does not end in one.
    EXPECT_TRUE(MakeFileSystemPath("/tmp/", true, "M\x9Fller", sizeof made, made, false));
    EXPECT_STREQ(made, "/tmp/M\xC3\xBCller");
    EXPECT_TRUE(MakeFileSystemPath("/tmp/\x9F", false, "a", sizeof made, made, true));
    EXPECT_STREQ(made, "/tmp/\xC3\xBC/a");
    // The byte FF can occur nowhere in UTF-8, so a name declared as UTF-8 is rejected.
    EXPECT_FALSE(MakeFileSystemPath("/tmp", true, "\xFF", sizeof made, made, true));
    // "/tmp/abc" takes 8 bytes and its terminating zero a ninth, so a limit of 8 is one too small.
    EXPECT_FALSE(MakeFileSystemPath("/tmp", true, "abc", 8, made, true));
    // The literals are split because a hex escape takes in every hex digit that follows, and the
    // "e" would become part of it.
    EXPECT_EQ(UTF8ToStr255("Stra\xC3\x9F" "e"), "Stra\xA7" "e");
    EXPECT_EQ(UTF8ToStr255("\xE2\x82\xAC"), "\xDB");
    EXPECT_EQ(UTF8ToStr255("\xE4\xB8\xAD"), ""); // no Mac Roman character
    // A Pascal string holds at most 255 bytes; a longer text gives an empty result, not a
    // shortened one.
    EXPECT_EQ(UTF8ToStr255(std::string(256, 'a').c_str()), "");
}

TEST_F(FileUtilities, TwoItemsOfOneNameInTheTrashAreListedAndOneComesBack)
{
    // Without the tools the whole test is skipped, including the checks that would not need them.
    if (OutputOf("command -v trash-list trash-restore 2>/dev/null").empty())
        GTEST_SKIP() << "trash-cli is not installed (Debian trash-cli)";
    Touch(fWork / "Notiz.txt", "first");
    ASSERT_EQ(MoveToTrash(SpecOf("Notiz.txt")), 0);
    EXPECT_FALSE(fs::exists(fWork / "Notiz.txt"));
    // The same name goes to the Trash a second time, so the second file has to be stored under a
    // counted name while its record still gives the original path.
    Touch(fWork / "Notiz.txt", "second");
    ASSERT_EQ(MoveToTrash(SpecOf("Notiz.txt")), 0);
    fs::create_directories(fWork / "Ordner" / "innen");
    ASSERT_EQ(MoveToTrash(SpecOf("Ordner")), 0);
    EXPECT_EQ(MoveToTrash(SpecOf("Fehlt")), -43);

    const fs::path trash = fFolder / "data" / "Trash" / "files";
    EXPECT_EQ(ReadWhole(trash / "Notiz.txt"), "first");
    EXPECT_EQ(ReadWhole(trash / "Notiz 1.txt"), "second");
    // An item in the Trash already stays where it is.
    files::FSSpec inTrash{};
    files::MakeFSSpecForNewName(trash.string(), "Notiz.txt", inTrash);
    EXPECT_EQ(MoveToTrash(inTrash), 0);
    EXPECT_TRUE(fs::exists(trash / "Notiz.txt"));

    const std::string environment = "XDG_DATA_HOME='" + (fFolder / "data").string() + "' ";
    const std::string listed = OutputOf(environment + "trash-list 2>/dev/null");
    const std::string original = (fWork / "Notiz.txt").string();
    std::size_t count = 0;
    // The leading space and the newline tie the match to a whole path at the end of a line. Both
    // items must be listed under the original path, although one is stored as "Notiz 1.txt".
    for (std::size_t at = listed.find(" " + original + "\n"); at != std::string::npos;
         at = listed.find(" " + original + "\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << listed;
    EXPECT_NE(listed.find(" " + (fWork / "Ordner").string() + "\n"), std::string::npos) << listed;

    // trash-restore numbers the items it finds and asks for one; the piped 0 picks the first.
    OutputOf("cd '" + fWork.string() + "' && echo 0 | " + environment + "trash-restore '" + fWork.string() +
             "' >/dev/null 2>&1");
    ASSERT_TRUE(fs::exists(fWork / "Notiz.txt"));
    const std::string restored = ReadWhole(fWork / "Notiz.txt");
    // The order in which the tool numbers the two items is not fixed here, so either content is
    // accepted.
    EXPECT_TRUE(restored == "first" || restored == "second") << restored;
    const std::string after = OutputOf(environment + "trash-list 2>/dev/null");
    // The first and the last match are at the same position only when no more than one entry for
    // the path is left.
    EXPECT_EQ(after.find(" " + original + "\n"), after.rfind(" " + original + "\n")) << after;
}

TEST_F(FileUtilities, CopyObjectByPathCopiesAFolderWhole)
{
    fs::create_directories(fWork / "Quelle" / "Unter");
    Touch(fWork / "Quelle" / "a.txt", "eins");
    Touch(fWork / "Quelle" / "Unter" / "b.txt", "zwei");
    fs::create_symlink("a.txt", fWork / "Quelle" / "Verweis");
    // An unusual mode, so that a copy made with default permissions would be noticed.
    fs::permissions(fWork / "Quelle" / "a.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directories(fFolder / "Ziel");
    ASSERT_EQ(CopyObjectByPath((fWork / "Quelle").string(), (fFolder / "Ziel").string()), 0);
    EXPECT_EQ(ReadWhole(fFolder / "Ziel" / "Quelle" / "a.txt"), "eins");
    EXPECT_EQ(ReadWhole(fFolder / "Ziel" / "Quelle" / "Unter" / "b.txt"), "zwei");
    // The link has to arrive as a link with its relative target unchanged, not as a copy of the
    // file it points to.
    EXPECT_EQ(fs::read_symlink(fFolder / "Ziel" / "Quelle" / "Verweis"), "a.txt");
    EXPECT_EQ(fs::status(fFolder / "Ziel" / "Quelle" / "a.txt").permissions(),
              fs::perms::owner_read | fs::perms::group_read);
    // The destination now holds a "Quelle", and a second copy is refused with -48 instead of
    // merging or replacing.
    EXPECT_EQ(CopyObjectByPath((fWork / "Quelle").string(), (fFolder / "Ziel").string()), -48);
    EXPECT_EQ(CopyObjectByPath((fWork / "Fehlt").string(), (fFolder / "Ziel").string()), -43);
}

TEST_F(FileUtilities, OpeningAndRevealingGoThroughTheDesktop)
{
    Touch(fWork / "Auszug.pdf");
    std::vector<std::string> opened, revealed;
    // Stands in for the desktop: the path is recorded and 0 reports success, so no application
    // starts.
    ui::SetOpenHook([&](const std::string& path) {
        opened.push_back(path);
        return 0;
    });
    ui::SetRevealHook([&](const std::string& folder) {
        revealed.push_back(folder);
        return 0;
    });
    EXPECT_EQ(OpenInFinder(SpecOf("Auszug.pdf")), 0);
    EXPECT_EQ(OpenInFinder(SpecOf("Fehlt.pdf")), -43);
    // Sending to a particular application gives -600, and the list checked below shows that the
    // open hook was not used as a fallback.
    EXPECT_EQ(SendOpenEventToApplication(0x74747874, SpecOf("Auszug.pdf")), -600);
    EXPECT_EQ(RevealInFinder(SpecOf("Auszug.pdf")), 0);
    EXPECT_EQ(SendRevealEvent((fWork / "Auszug.pdf").string()), 0);
    // Both hooks refer to local vectors of this test and must be gone before those are destroyed.
    ui::SetOpenHook(nullptr);
    ui::SetRevealHook(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{(fWork / "Auszug.pdf").string()});
    // Revealing passes on the folder that holds the file, not the file, for the spec and for the
    // path alike.
    EXPECT_EQ(revealed, (std::vector<std::string>{fWork.string(), fWork.string()}));
}

TEST_F(FileUtilities, ItemsOfAFolderAndTheirInformation)
{
    Touch(fWork / "b.txt");
    Touch(fWork / "a.txt");
    Touch(fWork / "c.txt");
    fs::create_directories(fWork / "Unterordner");
    files::FInfo info{0x54455854, 0x5A54564F, 0}; // 'TEXT', 'ZTVO'
    ASSERT_EQ(files::FSpSetFInfo(SpecOf("a.txt"), info), 0);

    std::vector<std::string> seen;
    // Each visit is recorded as index, name and a star if the type and creator set above arrive.
    // Returning true ends the walk.
    const auto collect = [&](const std::string& name, int16_t index, uint32_t type, void*, uint32_t creator) {
        seen.push_back(std::to_string(index) + name + (type == 0x54455854 && creator == 0x5A54564F ? "*" : ""));
        return name == "b.txt";
    };
    EXPECT_TRUE(ForEachFileInFolder(0, fWorkID, collect, nullptr));
    // The files were made in the order b, a, c but are visited by name, with the index counting
    // from 1. The walk ends at "b.txt", so "c.txt" is missing.
    EXPECT_EQ(seen, (std::vector<std::string>{"1a.txt*", "2b.txt"}));
    seen.clear();
    // A callback that never returns true lets the walk run to its end, and the call then returns
    // false.
    EXPECT_FALSE(ForEachFileInFolder(0, fWorkID, [&](auto&&...) { return false; }, nullptr));

    ItemInfo item;
    ASSERT_EQ(GetItemInfo(SpecOf("a.txt"), item), 0);
    EXPECT_FALSE(item.isFolder);
    EXPECT_TRUE(item.isVisible);
    EXPECT_EQ(item.type, 0x54455854u);
    EXPECT_EQ(item.creator, 0x5A54564Fu);
    // The Finder information begins with the type and the creator, each with its high byte first,
    // so the eight bytes read as text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.finderInfo), 8), "TEXTZTVO");
    uint32_t modDate = 0;
    files::FSpGetModDate(SpecOf("a.txt"), modDate);
    EXPECT_EQ(item.modificationDate, modDate);
    ASSERT_EQ(GetItemInfo(SpecOf("Unterordner"), item), 0);
    EXPECT_TRUE(item.isFolder);
    EXPECT_EQ(fs::path(files::FolderPath(item.folderID)), fWork / "Unterordner");
    EXPECT_EQ(item.type, 0x2A2A2A2Au);
    EXPECT_TRUE(item.canSeeFolders);
    EXPECT_EQ(GetItemInfo(SpecOf("Fehlt"), item), -43);
}

TEST_F(FileUtilities, OpenForksTellTheirFile)
{
    Touch(fWork / "offen.txt");
    int16_t refNum = 0;
    ASSERT_EQ(files::FSpOpenDF(SpecOf("offen.txt"), 1, refNum), 0);
    std::string name;
    int16_t volume = -1;
    int32_t parent = 0;
    GetFileInfoFromRefNum(refNum, name, volume, parent);
    EXPECT_EQ(name, "offen.txt");
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(parent, fWorkID);
    files::FSClose(refNum);
    try {
        // The number was valid until the close above; now it belongs to no open fork, and the call
        // must throw instead of returning a code.
        GetFileInfoFromRefNum(refNum, name, volume, parent);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -51);
    }
}

TEST(UserName, ShortAndFullNamesComeFromTheAccount)
{
    std::string login = OutputOf("id -un");
    // Drops the newline that ends the command's output. If there is nothing but newlines,
    // find_last_not_of gives npos, adding 1 wraps to 0, and the whole string is erased.
    login.erase(login.find_last_not_of('\n') + 1);
    const std::string entry = OutputOf("getent passwd $(id -u)");
    // name:password:uid:gid:GECOS:home:shell
    std::vector<std::string> fields;
    // Splits at each colon and keeps empty fields, since the position of a field is what
    // identifies it.
    for (std::size_t start = 0;;) {
        const std::size_t colon = entry.find(':', start);
        fields.push_back(entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    ASSERT_GE(fields.size(), 5u) << entry;
    // The full name is the part of the GECOS field before the first comma. Without a comma find
    // returns npos, and substr then takes the whole field.
    std::string full = fields[4].substr(0, fields[4].find(','));
    if (full.empty())
        full = login;
    const auto narrow = [](const std::u16string& text) {
        // Text that cannot be encoded becomes "?", which makes the comparison fail with a readable
        // value.
        return cf::EncodeText(text, cf::Encoding::UTF8).value_or("?");
    };
    EXPECT_EQ(narrow(CopyUserName(true)), login);
    EXPECT_EQ(narrow(CopyUserName(false)), full);
}

} // namespace

namespace {

TEST_F(FileUtilities, ResourceFilesOpenByNameAndFoldersAreWritable)
{
    res::ResourceEntry entry;
    entry.type = res::MakeResType("TEXT");
    entry.id = 128;
    entry.data = {'H', 'i'};
    const auto image = res::WriteResourceImage(std::span<const res::ResourceEntry>(&entry, 1), nullptr);
    ASSERT_TRUE(image);
    testfiles::WriteFile((fWork / "Skripte.rsrc").string(), *image);
    int16_t refNum = 0;
    ASSERT_EQ(OpenResourceFileByName(0, fWorkID, "Skripte.rsrc", 1, refNum), 0);
    EXPECT_GT(refNum, 0);
    mm::Handle text = res::Get1Resource(entry.type, 128);
    ASSERT_NE(text, nullptr);
    // The data has no terminating zero, so its length has to come from the handle.
    EXPECT_EQ(std::string(*text, mm::GetHandleSize(text)), "Hi");
    res::CloseResFile(refNum);
    EXPECT_EQ(OpenResourceFileByName(0, fWorkID, "Fehlt.rsrc", 1, refNum), -43);
    // A failed open must overwrite the number left from the earlier success, so that it cannot be
    // used by mistake.
    EXPECT_EQ(refNum, -1);
    testfiles::WriteFile((fWork / "kaputt.rsrc").string(), {'Z', 'R'});
    // Two bytes are no complete resource file. The check asks only for some error, not for a
    // particular one.
    EXPECT_NE(OpenResourceFileByName(0, fWorkID, "kaputt.rsrc", 1, refNum), 0);

    EXPECT_TRUE(IsFolderWritable(0, fWorkID));
    EXPECT_FALSE(IsFolderWritable(0, 999999));
    EXPECT_FALSE(IsVolumeLocked(0, fWorkID));
    try {
        // The other calls use volume 0; this number names no volume, and the call throws with -35.
        IsVolumeLocked(3, fWorkID);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -35);
    }
}

// Each mount is a volume of its own: a read-only root says nothing about a
// folder on a writable mount below it, and a writable root nothing about a
// read-only mount. The volumes are faked through the platform's seam here,
// so that the case runs on any machine; the case after it mounts real ones.
TEST_F(FileUtilities, AFolderIsWritableByTheVolumeThatHoldsIt)
{
    fs::create_directories(fWork / "Profile");
    fs::create_directories(fFolder / "locked" / "Protokolle");
    const int32_t profile = files::FolderID((fWork / "Profile").string());
    const int32_t protokolle = files::FolderID((fFolder / "locked" / "Protokolle").string());
    struct Case {
        const char* name;
        std::vector<std::string> readOnly; // paths the fake reports on a read-only volume
        bool profileWritable, protokolleWritable;
    };
    const std::string root = "/";
    const Case cases[] = {
        {"all writable", {}, true, true},
        {"root read-only, the folders not", {root}, true, true},
        {"one folder's volume read-only", {(fFolder / "locked" / "Protokolle").string()}, true, false},
        {"both read-only", {(fWork / "Profile").string(), (fFolder / "locked" / "Protokolle").string()}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // The fake compares whole paths, so a row takes effect only if the helpers ask about the
        // folder itself and not a parent. It refers to variables of this loop pass and is replaced
        // before it could be asked again after them.
        files::SetVolumeSpaceHook([&](const std::string& path, files::VolumeSpace& space) {
            asked.push_back(path);
            space = {};
            space.readOnly = std::find(c.readOnly.begin(), c.readOnly.end(), path) != c.readOnly.end();
            return 0;
        });
        EXPECT_EQ(IsVolumeLocked(0, profile), !c.profileWritable);
        EXPECT_EQ(IsFolderWritable(0, profile), c.profileWritable);
        EXPECT_EQ(IsFolderWritable(0, protokolle), c.protokolleWritable);
        // Asking about "/" would give the same answer for every folder, whichever mount it lies
        // on.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), root), 0) << "the root's volume was asked";
    }
    // A volume that cannot be asked is a failure, not a guess.
    files::SetVolumeSpaceHook([](const std::string&, files::VolumeSpace&) { return EIO; });
    try {
        IsVolumeLocked(0, profile);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, files::OSErrFromErrno(EIO));
    }
    // An empty hook brings back the real query, for the check below and for the tests that follow.
    files::SetVolumeSpaceHook({});
    try {
        IsVolumeLocked(0, 999999);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -120);
    }
}

// Real mounts, made in a user and mount namespace of a child process: the
// root remounted read-only, a writable and a read-only tmpfs, and a
// writable tmpfs inside the read-only one. Skipped where the machine allows
// no unprivileged namespaces.
namespace mounts {

// Exit status by which the child tells "cannot be tried here" from 0, a completed run.
constexpr int kSkipped = 77;

bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The kernel takes an id map in a single write, so a short write counts as failure and is not
    // continued.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Flags a remount keeps: a user namespace may not drop the ones it was given.
unsigned long KeptFlags(const char* path)
{
    struct statvfs st {};
    // If the mount cannot be queried no flags are kept, and a remount that would need them is left
    // to fail.
    if (::statvfs(path, &st) != 0)
        return 0;
    unsigned long flags = 0;
    if (st.f_flag & ST_NOSUID)
        flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV)
        flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC)
        flags |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME)
        flags |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME)
        flags |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME)
        flags |= MS_RELATIME;
    return flags;
}

bool EnterNamespaces()
{
    // The ids are read before unshare: in the new namespace they are unmapped until the maps are
    // written, and getuid would return the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // An unprivileged process may write gid_map only after setgroups is denied. The result is not
    // checked here, because the gid_map write fails if the denial was needed and missing.
    WriteText("/proc/self/setgroups", "deny");
    // The map makes the caller root inside the namespace: for uid 1000 the line is "0 1000 1", one
    // id starting at 0 inside and 1000 outside.
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    // Makes every mount private, so that the mounts and remounts below do not spread to the host's
    // mount namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountTmpfs(const fs::path& at)
{
    std::error_code error;
    // An error here is not looked at, because mounting on a folder that does not exist fails
    // anyway.
    fs::create_directories(at, error);
    return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
}

bool RemountReadOnly(const fs::path& at)
{
    // With MS_BIND the remount changes the flags of this one mount only, not the file system
    // behind it, which other mounts may share.
    return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | KeptFlags(at.c_str()), nullptr) ==
           0;
}

} // namespace mounts

TEST_F(FileUtilities, FoldersOnRealMountsAreWritableByTheirOwnMount)
{
    // The temporary folder must lie on the root's own mount (skipped
    // otherwise), or remounting the root would not reach it.
    const fs::path home = fFolder / "home";
    const fs::path locked = fFolder / "locked";
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child works in its own copy of the process and ends with _exit, so it never returns into
    // the test runner or runs the fixture's TearDown. Its mounts vanish with its namespace. Test
    // macros would record failures only in that copy, hence the text report.
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        int status = 0;
        if (!mounts::EnterNamespaces() || !mounts::MountTmpfs(home) || !mounts::MountTmpfs(locked)) {
            status = mounts::kSkipped;
        } else {
            std::error_code error;
            // These folders have to be made while both places are still writable.
            fs::create_directories(locked / "inner", error);
            fs::create_directories(locked / "Protokolle", error);
            fs::create_directories(fWork / "Profile", error);
            struct stat rootFolder {}, workFolder {};
            // Equal device numbers show that the work folder is on the same file system as "/".
            const bool onRoot = ::stat("/", &rootFolder) == 0 && ::stat(fWork.c_str(), &workFolder) == 0 &&
                                rootFolder.st_dev == workFolder.st_dev;
            // The order matters: "locked" becomes read-only first, then the inner tmpfs goes on
            // top and stays writable, and the root comes last, since nothing could be created on
            // it afterwards.
            if (!onRoot || !mounts::RemountReadOnly(locked) || !mounts::MountTmpfs(locked / "inner") ||
                !mounts::RemountReadOnly("/")) {
                status = mounts::kSkipped;
            } else {
                struct Row {
                    const char* name;
                    fs::path folder;
                    bool locked, writable;
                };
                const Row rows[] = {
                    {"a writable mount below the read-only root", home, false, true},
                    {"on the read-only root", fWork / "Profile", true, false},
                    {"on a read-only mount", locked / "Protokolle", true, false},
                    {"a writable mount inside a read-only one", locked / "inner", false, true},
                };
                for (const Row& row : rows) {
                    const int32_t id = files::FolderID(row.folder.string());
                    // An exception must not leave the child's branch, so it becomes a line of the
                    // report and the next row still runs.
                    try {
                        if (IsVolumeLocked(0, id) != row.locked)
                            report += std::string(row.name) + ": volume lock wrong\n";
                        if (IsFolderWritable(0, id) != row.writable)
                            report += std::string(row.name) + ": writability wrong\n";
                    } catch (...) {
                        report += std::string(row.name) + ": failure " +
                                  std::to_string(CaughtFailure(std::current_exception()).error) + "\n";
                    }
                }
                // The user's folders found as the start finds them.
                bool created = false, notWritable = false, alias = false;
                int32_t folder = 0;
                int16_t volume = 0;
                const int16_t made = FindOrCreateFolder("Profile", 0, files::FolderID(home.string()), true, true,
                                                        created, notWritable, alias, folder, volume);
                if (made != 0 || !created || notWritable)
                    report += "Profile on the writable mount: " + std::to_string(made) + "\n";
                // "Profile" was created here before the root became read-only, so the folder is
                // found and refused for not being writable: -46 with notWritable set.
                const int16_t refused = FindOrCreateFolder("Profile", 0, fWorkID, true, true, created, notWritable,
                                                           alias, folder, volume);
                if (refused != -46 || !notWritable)
                    report += "Profile on the read-only root: " + std::to_string(refused) + "\n";
            }
        }
        (void)!::write(channel[1], report.data(), report.size());
        ::close(channel[1]);
        ::_exit(status);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reading ends when the last write end is closed, which is why the parent closes its own
    // first. It reads before waiting, because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == mounts::kSkipped)
        GTEST_SKIP() << "no unprivileged user and mount namespaces here, or a temporary folder off the root";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report, "");
}

} // namespace
