// FSSpec file records: folder indexes, names as on disk, create, rename and
// delete, Finder information in extended attributes (read back with
// Debian's getfattr), data forks and resource forks.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProgramOutput.h"
#include "files/FileSpecs.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

using namespace files;

// Packs four characters into one number, first character highest: "ZVDB" is 0x5a564442.
uint32_t Code(const char* c) { return res::MakeResType(c); }

// Each test gets an empty folder named after the process, so parallel runs do not meet. `xattrs_`
// tells whether that folder keeps extended attributes; tests check it before they expect types,
// creators or resource forks to last.
class FileSpecs : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("zentavo-specs-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // Extended attributes need a file system that keeps them.
        const std::string probe = (folder_ / "probe").string();
        std::ofstream(probe) << "x";
        // Asked by writing a real attribute, as support depends on the file system behind the
        // temporary folder and not on the platform alone.
        xattrs_ = setxattr(probe.c_str(), "user.zentavo.probe", "1", 1, 0) == 0;
        std::filesystem::remove(probe);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
    bool xattrs_ = false;
};

TEST_F(FileSpecs, RecordsNameFoldersByIndex) {
    FSSpec spec{};
    // A missing file is an error code but not a failure: the record is complete, and FSpCreate
    // needs just such a record to make the file.
    EXPECT_EQ(MakeFSSpec((folder_ / "Konten.zvdb").string(), spec), kFileNotFoundErr) << "filled all the same";
    EXPECT_EQ(FSSpecName(spec), "Konten.zvdb");
    const int32_t folder = spec.parID;
    EXPECT_EQ(FolderPath(folder), folder_.string());
    // The trailing slash must not lead to a second index, or two records of the same folder would
    // differ in parID.
    EXPECT_EQ(FolderID(folder_.string() + "/"), folder) << "one index per folder";
    EXPECT_EQ(FSSpecPath(spec), (folder_ / "Konten.zvdb").string());
    EXPECT_EQ(spec.vRefNum, 0);
    // 64 bytes is one more than a name may have, and MakeFSSpec refuses it instead of cutting it.
    EXPECT_EQ(MakeFSSpec((folder_ / std::string(64, 'n')).string(), spec), kBadNameErr);
    // A missing parent folder answers -120, apart from the kFileNotFoundErr of a missing file in a
    // folder that exists.
    EXPECT_EQ(MakeFSSpec((folder_ / "fehlt" / "datei").string(), spec), -120);
    EXPECT_EQ(FolderPath(0), "");
    EXPECT_EQ(FolderPath(100000), "");

    // Names the program makes are cut to 63 bytes without splitting a character.
    const std::string longName = std::string(62, 'a') + "\xc3\xa4" + "bc"; // 'ä' across the cut
    // The name is 66 bytes: 62 letters, two bytes of 'ä' and "bc". A cut at 63 would keep half of
    // the 'ä', so it moves back to 62.
    ASSERT_EQ(MakeFSSpecForNewName(folder_.string(), longName, spec), kFileNotFoundErr);
    EXPECT_EQ(FSSpecName(spec), std::string(62, 'a'));
}

TEST_F(FileSpecs, CreateRenameDeleteAndFinderInformation) {
    FSSpec spec{};
    MakeFSSpec((folder_ / "Buchungen").string(), spec);
    // The creator comes before the type in this call.
    ASSERT_EQ(FSpCreate(spec, Code("ZNTV"), Code("ZVDB")), 0);
    EXPECT_EQ(FSpCreate(spec, Code("ZNTV"), Code("ZVDB")), kDuplicateNameErr);
    struct stat st {};
    ASSERT_EQ(stat(FSSpecPath(spec).c_str(), &st), 0);
    // A new file is for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FInfo info;
    EXPECT_EQ(FSpGetFInfo(spec, info), 0);
    if (!xattrs_) {
        // Without attributes FSpGetFInfo still succeeds and reports type 0, so callers cannot take
        // its result 0 as proof of a type.
        EXPECT_EQ(info.type, 0u);
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }
    EXPECT_EQ(info.type, Code("ZVDB"));
    EXPECT_EQ(info.creator, Code("ZNTV"));
    info.flags = 0x4000;
    ASSERT_EQ(FSpSetFInfo(spec, info), 0);
    struct stat tool {};
    if (stat("/usr/bin/getfattr", &tool) == 0) {
        // Another program reads the attributes in hex, which pins their names and byte order on
        // disk: most significant byte first, so that the type's bytes read as its letters. A
        // change here would orphan the attributes of files already written.
        const std::string dump =
            OutputOf("/usr/bin/getfattr --absolute-names -d -e hex '" + FSSpecPath(spec) + "' 2>/dev/null");
        EXPECT_NE(dump.find("user.zentavo.type=0x5a564442"), std::string::npos) << dump;    // "ZVDB"
        EXPECT_NE(dump.find("user.zentavo.creator=0x5a4e5456"), std::string::npos) << dump; // "ZNTV"
        EXPECT_NE(dump.find("user.zentavo.flags=0x4000"), std::string::npos) << dump;
    } else {
        std::printf("getfattr is not installed (Debian attr): attributes not read back by another program\n");
    }

    EXPECT_EQ(FSpRename(spec, "a/b"), kBadNameErr);
    FSSpec other{};
    MakeFSSpec((folder_ / "Andere").string(), other);
    // Type and creator 0 are accepted; this file only has to be in the way of the rename.
    ASSERT_EQ(FSpCreate(other, 0, 0), 0);
    EXPECT_EQ(FSpRename(spec, "Andere"), kDuplicateNameErr) << "never replaces a file";
    ASSERT_EQ(FSpRename(spec, "Buchungen 2"), 0);
    FSSpec renamed{};
    // The answer 0 shows that the file now exists under the new name; the fresh record is then
    // used to read its attributes.
    ASSERT_EQ(MakeFSSpec((folder_ / "Buchungen 2").string(), renamed), 0);
    FSpGetFInfo(renamed, info);
    EXPECT_EQ(info.type, Code("ZVDB")) << "attributes move with the file";
    EXPECT_EQ(FSpDelete(renamed), 0);
    EXPECT_EQ(FSpDelete(renamed), kFileNotFoundErr);
    EXPECT_EQ(FSpGetFInfo(renamed, info), kFileNotFoundErr);
}

TEST_F(FileSpecs, DataAndResourceForks) {
    std::ofstream(folder_ / "Auszug.txt") << "Zeile 1\n";
    FSSpec spec{};
    ASSERT_EQ(MakeFSSpec((folder_ / "Auszug.txt").string(), spec), 0);
    int16_t ref = 0;
    EXPECT_EQ(FSpOpenDF(spec, 3, ref), kPermissionErr) << "data forks are not written in place";
    ASSERT_EQ(FSpOpenDF(spec, 1, ref), 0);
    int32_t size = 0;
    EXPECT_EQ(GetEOF(ref, size), 0);
    EXPECT_EQ(size, 8);
    char buffer[16] = {};
    // `count` goes in as the bytes wanted and comes back as the bytes read. Asking for 16 of 8
    // gives kEOFErr, yet the 8 bytes are delivered, so that code is not to be treated as a lost
    // read.
    int32_t count = 16;
    EXPECT_EQ(FSRead(ref, count, buffer), kEOFErr);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(std::string(buffer, 8), "Zeile 1\n");
    EXPECT_EQ(FSClose(ref), 0);
    // The first close gives the number up, so a second one is refused.
    EXPECT_EQ(FSClose(ref), kBadRefNumErr);

    OSErr error = 0;
    // Failure is -1 with the reason in `error`; a file that merely has no resource fork gets a
    // code of its own.
    EXPECT_EQ(FSpOpenResFile(spec, 1, error), -1);
    EXPECT_EQ(error, kNoResourceForkErr);
    if (!xattrs_)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    std::vector<res::ResourceEntry> entries(1);
    entries[0].type = Code("STR ");
    entries[0].id = 300;
    // A string resource begins with its length: 4, then the four letters of "Fork".
    entries[0].data = {4, 'F', 'o', 'r', 'k'};
    auto image = res::WriteResourceImage(entries, nullptr);
    ASSERT_TRUE(image);
    ASSERT_EQ(FSpWriteResourceFork(spec, std::string(image->begin(), image->end())), 0);
    const int16_t file = FSpOpenResFile(spec, 1, error);
    ASSERT_GT(file, 0);
    EXPECT_EQ(error, 0);
    // GetString takes no file, so finding 300 shows that opening the fork added it to the
    // resources searched. It is closed before the fork is overwritten below.
    EXPECT_EQ(res::GetString(300), "Fork");
    res::CloseResFile(file);
    // A damaged fork is refused like a damaged resource file.
    ASSERT_EQ(FSpWriteResourceFork(spec, "kaputt"), 0);
    EXPECT_EQ(FSpOpenResFile(spec, 1, error), -1);
    EXPECT_NE(error, 0);
}

TEST(FileTypes, ExtensionsThroughTheMimeDatabase) {
    struct Case {
        const char* name;
        const char* type; // nullptr: none
    };
    // The letter case of an extension does not matter, and a name without one, or with one nobody
    // knows, gives type 0.
    for (const Case& c : {Case{"a.pdf", "PDF "}, Case{"b.TXT", "TEXT"}, Case{"c.png", "PNG "}, Case{"d.xml", "TEXT"},
                          Case{"e", nullptr}, Case{"f.zzqq", nullptr}})
        EXPECT_EQ(TypeOfExtension(c.name), c.type ? res::MakeResType(c.type) : 0u) << c.name;
    EXPECT_TRUE(IsKnownExtension("pdf"));
    EXPECT_FALSE(IsKnownExtension(""));
    EXPECT_FALSE(IsKnownExtension("zzqq"));
}

// A program's own document keeps its type by its extension when a copy
// dropped the file's type attribute; the system's types are asked after.
// Its extension counts as known, so that its name shows without it.
TEST(FileTypes, TheProgramsOwnExtensionsComeFirst) {
    // These two checks have to come before the registration, which lasts beyond this test. They
    // show that the answers below come from it and not from the system's database.
    EXPECT_EQ(TypeOfExtension("Kopie.qqzd"), 0u);
    EXPECT_FALSE(IsKnownExtension("qqzd"));
    RegisterDocumentExtension("qqzd", res::MakeResType("ZTDE"));
    EXPECT_TRUE(IsKnownExtension("qqzd"));
    EXPECT_TRUE(IsKnownExtension("QQZD"));
    RegisterDocumentExtension("pdf", res::MakeResType("ZPDF"));
    // Only the end of the last path component counts: the dot in the folder name "b.c" is passed
    // over.
    for (const char* name : {"Kopie.qqzd", "KOPIE.QQZD", "/a/b.c/Kopie.QqZd"})
        EXPECT_EQ(TypeOfExtension(name), res::MakeResType("ZTDE")) << name;
    EXPECT_EQ(TypeOfExtension("qqzd"), 0u) << "a name without extension";
    EXPECT_EQ(TypeOfExtension("a.pdf"), res::MakeResType("ZPDF"));
    // Registrations are shared by the whole process, so "pdf" is given its usual type again for
    // tests such as ExtensionsThroughTheMimeDatabase that expect "PDF ".
    RegisterDocumentExtension("pdf", res::MakeResType("PDF "));
}

} // namespace
