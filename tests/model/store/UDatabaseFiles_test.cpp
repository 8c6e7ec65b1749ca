// The database object's life over the application's schema: the schema
// resources as rescomp writes them and the loader reads them, creating and
// opening a database, the transaction-file clean-up, and the id counters.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "UApplication.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UDatabaseSchema.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

using testfiles::Bytes;
using testfiles::TempFolder;
using storetest::CompileResources;
using storetest::Database;
using storetest::FailureOf;
using storetest::HaveSqlite3Program;
using storetest::Sqlite3;
using storetest::WriteText;

// Packs four characters into one number, the first in the highest byte, so "KONT" gives
// 0x4B4F4E54. The array type counts the closing zero, so a text of another length does not
// compile. Going through uint8_t keeps a character above 0x7F from spreading its sign into the
// upper bytes.
constexpr uint32_t Code(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

// Copies the bytes out of the resource's block, so the result outlives the open file. A resource
// that is not there gives an empty vector, which then fails the comparison in the test and is not
// dereferenced.
Bytes ResourceBytes(res::ResType type, int16_t id)
{
    mm::Handle handle = res::Get1Resource(type, id);
    if (handle == nullptr)
        return {};
    return Bytes(*handle, *handle + mm::GetHandleSize(handle));
}

// A resource file opened on top of the chain for one test.
class OpenResources {
public:
    // A reference above 0 means open. A failed opening is kept as it is, and the destructor then
    // closes nothing.
    explicit OpenResources(const std::string& path) : fRef(res::OpenResFile(path)) {}
    ~OpenResources()
    {
        if (fRef > 0)
            res::CloseResFile(fRef);
    }
    // A copy would close the same reference a second time.
    OpenResources(const OpenResources&) = delete;
    OpenResources& operator=(const OpenResources&) = delete;
    bool IsOpen() const { return fRef > 0; }

private:
    int16_t fRef;
};

TEST(SchemaResources, RescompWritesTheLayoutsBigEndian)
{
    TempFolder folder;
    const std::string source = WriteText(folder, "schema.json", R"({"resources": [
        {"type": "ifil", "id": 30, "name": "People", "file": 30, "recordLength": 40, "indexes": 31,
         "word8": 1, "word10": -2, "word14": 3, "word16": 4, "word18": 5, "long24": 100000, "long28": -1,
         "rebuildOption": 7},
        {"type": "iidx", "id": 31, "indexes": [{"segments": 310},
                                               {"segments": 311, "duplicates": true, "word2": 9, "long28": 65536}]},
        {"type": "iseg", "id": 311, "segments": [{"offset": 4, "length": 6, "mode": 2}, {"offset": 0, "length": 4}]},
        {"type": "CIDs", "id": 1, "kind": "KONT", "file": 50, "batch": 10},
        {"type": "DFID", "id": 50, "first": 1000},
        {"type": "ALTK", "id": 0, "fold": true}
    ]})");
    std::string error;
    const std::string compiled = CompileResources(folder, {source}, error);
    ASSERT_FALSE(compiled.empty()) << error;
    OpenResources open(compiled);
    ASSERT_TRUE(open.IsOpen());

    // Fields such as "word10" are named for their byte offset: -2 stands as FF FE at byte 10. The
    // index resource 31 takes bytes 20 to 23, 100000 is 0x000186A0 at byte 24, and fields not
    // given in the source are zero.
    const Bytes ifil = {0, 0, 0, 0,    0, 30,  0, 40, 0, 1, 0xFF, 0xFE, 0, 0, 0, 3, 0, 4,
                        0, 5, 0, 0,    0, 31,  0, 1, 0x86, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 7};
    EXPECT_EQ(ResourceBytes(res::MakeResType("ifil"), 30), ifil);
    // Two entries of 32 bytes each, so the second index begins at byte 32. The number of the
    // segment resource ends at byte 15 of its entry, 310 being 0x0136 and 311 being 0x0137.
    Bytes iidx(64, 0);
    iidx[15] = 0x36;                   // first index: segments 310 (0x136)
    iidx[14] = 0x01;
    iidx[32 + 3] = 9;                  // word2
    iidx[32 + 5] = 1;                  // duplicates
    iidx[32 + 14] = 0x01, iidx[32 + 15] = 0x37;
    iidx[32 + 29] = 1;                 // long28 = 0x00010000
    EXPECT_EQ(ResourceBytes(res::MakeResType("iidx"), 31), iidx);
    // Six bytes for each segment: offset, length and mode. The second segment names no mode and
    // gets 0.
    EXPECT_EQ(ResourceBytes(res::MakeResType("iseg"), 311), (Bytes{0, 4, 0, 6, 0, 2, 0, 0, 0, 4, 0, 0}));
    EXPECT_EQ(ResourceBytes(res::MakeResType("CIDs"), 1), (Bytes{'K', 'O', 'N', 'T', 0, 50, 0, 10}));
    EXPECT_EQ(ResourceBytes(res::MakeResType("DFID"), 50), (Bytes{0, 0, 0x03, 0xE8}));
    // A table with one byte for each character. Folding turns capital ASCII letters into small
    // ones and leaves the small letters alone; 0xE4, outside ASCII, also maps to itself.
    const Bytes altk = ResourceBytes(res::MakeResType("ALTK"), 0);
    ASSERT_EQ(altk.size(), 256u);
    EXPECT_EQ(altk['A'], 'a');
    EXPECT_EQ(altk['Z'], 'z');
    EXPECT_EQ(altk['a'], 'a');
    EXPECT_EQ(altk[0xE4], 0xE4);
}

TEST(SchemaResources, RescompRefusesSchemaEntriesThatDoNotFit)
{
    // In order: no record length, a field that is not known, a segment of length 0, a kind of
    // three characters where four are needed, a weight table far short of 256 entries, and a table
    // with neither weights nor folding.
    const char* cases[] = {
        R"({"type": "ifil", "id": 1, "file": 1, "indexes": 1})",
        R"({"type": "ifil", "id": 1, "file": 1, "recordLength": 4, "indexes": 1, "spare": 0})",
        R"({"type": "iseg", "id": 1, "segments": [{"offset": 0, "length": 0}]})",
        R"({"type": "CIDs", "id": 1, "kind": "KON", "file": 1, "batch": 1})",
        R"({"type": "ALTK", "id": 0, "weights": [1, 2, 3]})",
        R"({"type": "ALTK", "id": 0})",
    };
    for (const char* entry : cases) {
        TempFolder folder;
        const std::string source = WriteText(folder, "bad.json", std::string(R"({"resources": [)") + entry + "]}");
        std::string error;
        EXPECT_TRUE(CompileResources(folder, {source}, error).empty()) << entry;
        // The message has to come from rescomp itself. A program that could not be started would
        // also give no output file.
        EXPECT_NE(error.find("rescomp:"), std::string::npos) << entry;
    }
}

TEST(SchemaResources, ConvertersTurnBigEndianIntoHostOrderAndCheckTheSize)
{
    struct Case {
        const char* what;
        int16_t (*flip)(std::span<uint8_t>);
        size_t size;
        int16_t result;
    };
    // A file form is exactly 34 bytes, while index and segment tables are whole multiples of 32
    // and 6. Left-over bytes count as too long: 40 is one index entry and 8 bytes more, 7 is one
    // segment and 1 byte more.
    const Case cases[] = {
        {"ifil whole", FlipIFILResource, 34, 0},     {"ifil short", FlipIFILResource, 33, kSchemaDataTooShort},
        {"ifil long", FlipIFILResource, 35, kSchemaDataTooLong}, {"ifil empty", FlipIFILResource, 0, kSchemaDataTooShort},
        {"iidx two", FlipIIDXResource, 64, 0},      {"iidx part", FlipIIDXResource, 40, kSchemaDataTooLong},
        {"iseg three", FlipISEGResource, 18, 0},    {"iseg part", FlipISEGResource, 7, kSchemaDataTooLong},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.size);
        // Neighbouring bytes differ, so even one swapped pair would show in the comparison with
        // the copy.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i);
        const std::vector<uint8_t> before = data;
        EXPECT_EQ(c.flip(data), c.result) << c.what;
        if (c.result != 0)
            EXPECT_EQ(data, before) << c.what << ": a refused resource stays as it was";
    }
    // Bytes 4 and 5 hold a 16-bit field and bytes 20 to 23 a 32-bit one. Each has to come out as
    // the host's number, so a swap of the wrong width would show.
    std::vector<uint8_t> ifil(34, 0);
    ifil[4] = 0x01, ifil[5] = 0x02;                      // file number 0x0102
    ifil[20] = 0x00, ifil[21] = 0x01, ifil[22] = 0x00, ifil[23] = 0x2A;
    ASSERT_EQ(FlipIFILResource(ifil), 0);
    TIFILResource form;
    std::memcpy(&form, ifil.data(), sizeof form);
    EXPECT_EQ(form.fileNo, 0x0102);
    EXPECT_EQ(form.indexResourceId, 0x0001002A);
}

// A plain copy of what the loader hands over. Each index is kept as its key length together with
// its segments.
struct LoadedMember {
    std::string name;
    int16_t fileNo = 0;
    int16_t recordLength = 0;
    std::vector<std::pair<int16_t, std::vector<TSegmentDefinition>>> indexes;
};

// The loader's callback, with the caller's vector passed as the context. It copies what the tests
// look at, so they do not depend on how long the definition lives.
void CollectMember(const char* memberName, TFileDefinition& definition, void* context)
{
    LoadedMember member;
    member.name = std::string(memberName) + " as " + definition.name;
    member.fileNo = definition.fileNo;
    member.recordLength = definition.recordLength;
    for (int16_t i = 0; i < definition.indexCount; ++i) {
        const TIndexDefinition& index = definition.indexes[i];
        member.indexes.emplace_back(index.keyLength,
                                    std::vector<TSegmentDefinition>(index.segments, index.segments + index.segmentCount));
    }
    static_cast<std::vector<LoadedMember>*>(context)->push_back(member);
}

TEST(SchemaResources, LoaderAddsTheStoreBytesAndCountsKeys)
{
    TempFolder folder;
    const std::string source = WriteText(folder, "schema.json", R"({"resources": [
        {"type": "ifil", "id": 30, "name": "People", "file": 30, "recordLength": 40, "indexes": 31},
        {"type": "iidx", "id": 31, "indexes": [{"segments": 310}, {"segments": 311, "duplicates": true}]},
        {"type": "iseg", "id": 310, "segments": [{"offset": 0, "length": 4}]},
        {"type": "iseg", "id": 311, "segments": [{"offset": 4, "length": 6, "mode": 2}, {"offset": 0, "length": 4, "mode": 1}]}
    ]})");
    std::string error;
    const std::string compiled = CompileResources(folder, {source}, error);
    ASSERT_FALSE(compiled.empty()) << error;
    OpenResources open(compiled);
    std::vector<LoadedMember> members;
    LoadSchemaFrom("/data/Konten", CollectMember, &members);
    ASSERT_EQ(members.size(), 1u);
    const LoadedMember& m = members[0];
    // The store's name for a member is the database's path, "!" and the member's name. This is why
    // a path that itself holds a "!" cannot be used.
    EXPECT_EQ(m.name, "People as /data/Konten!People");
    EXPECT_EQ(m.fileNo, 30);
    // Two bytes of the store come before each record, so 40 becomes 42. The segments below move by
    // the same two bytes: offset 4 becomes 6 and offset 0 becomes 2.
    EXPECT_EQ(m.recordLength, 42);
    ASSERT_EQ(m.indexes.size(), 2u);
    // This index allows no duplicates, so its key is the 4 segment bytes alone, without a record
    // position behind them.
    EXPECT_EQ(m.indexes[0].first, 4);
    EXPECT_EQ(m.indexes[1].first, 14) << "6 + 4 key bytes and the 4-byte position of a duplicates index";
    const auto& segments = m.indexes[1].second;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].offset, 6);
    EXPECT_EQ(segments[0].mode, kSegmentAlternateSequence);
    EXPECT_EQ(segments[1].offset, 2);
    EXPECT_EQ(segments[1].mode, 1) << "only mode 2 becomes the alternate sequence";
}

TEST(SchemaResources, AMisfitResourceFailsTheLoad)
{
    // Written as raw images: rescomp itself never writes these forms.
    using Entry = res::ResourceEntry;
    // A well-formed file form that points to index table 31. The cases below reuse it and break
    // one thing further down the chain from file to index to segments.
    const Entry ifil{res::MakeResType("ifil"), 30, "P", std::vector<uint8_t>{0, 0, 0, 0, 0, 30, 0, 4, 0, 0, 0, 0,
                                                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 31,
                                                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const Entry goodIndex{res::MakeResType("iidx"), 31, std::nullopt, [] {
                              std::vector<uint8_t> index(32, 0);
                              index[15] = 0x38; // segments 312
                              index[14] = 0x01;
                              return index;
                          }()};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t error;
    };
    // A resource that is referred to but absent gives -192. The 4-byte segment table is less than
    // one entry of 6 bytes and still counts as too long, since what is judged is the part left
    // over after whole entries.
    const Case cases[] = {
        {"file form short", {Entry{ifil.type, 30, "P", std::vector<uint8_t>(33, 0)}}, kSchemaDataTooShort},
        {"file form long", {Entry{ifil.type, 30, "P", std::vector<uint8_t>(35, 0)}}, kSchemaDataTooLong},
        {"index table missing", {ifil}, -192},
        {"index table cut", {ifil, Entry{goodIndex.type, 31, std::nullopt, std::vector<uint8_t>(40, 0)}},
         kSchemaDataTooLong},
        {"segments missing", {ifil, goodIndex}, -192},
        {"segments cut", {ifil, goodIndex, Entry{res::MakeResType("iseg"), 312, std::nullopt, {0, 0, 0, 4}}},
         kSchemaDataTooLong},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto image = res::WriteResourceImage(c.entries, &error);
        ASSERT_TRUE(image) << error;
        const int16_t ref = res::OpenResImage(*image);
        ASSERT_GT(ref, 0) << c.what;
        std::vector<LoadedMember> members;
        int32_t raised = 0;
        // The failure is caught here so that the image is closed on every path. Left open, it
        // would stay in the resource chain and answer the lookups of the next case.
        try {
            LoadSchemaFrom("/x", CollectMember, &members);
        } catch (...) {
            raised = CaughtFailure(std::current_exception()).error;
        }
        res::CloseResFile(ref);
        EXPECT_EQ(raised, c.error) << c.what;
        // The callback must not have been called for a member whose definition could not be
        // completed.
        EXPECT_TRUE(members.empty()) << c.what;
    }
}

// ---- the database over the application's schema

class DatabaseWorld {
public:
    // The store instance stays registered for the life of the world. Databases made from it have
    // to be freed first, which the tests ensure by declaring the world before them.
    explicit DatabaseWorld(const std::string& extraResources = "") : fSchema(fFolder, extraResources)
    {
        // The engine's folder is kept apart from the folder of the databases, so that a clean-up
        // in one can be told from a change in the other.
        std::filesystem::create_directories(EngineFolder());
        TKeyedStore::RegisterInstance("Zentavo");
    }
    ~DatabaseWorld() { TKeyedStore::UnregisterInstance("Zentavo"); }
    DatabaseWorld(const DatabaseWorld&) = delete;
    DatabaseWorld& operator=(const DatabaseWorld&) = delete;

    bool Ready() const { return fSchema.Ready(); }
    const std::string& Error() const { return fSchema.Error(); }
    std::string EngineFolder() const { return fFolder.File("engine"); }
    std::string File(const std::string& name) const { return fFolder.File(name); }

    // Each call gives a new, unopened database. Making it also sets gCurrentDatabase, and freeing
    // it clears that again, as the first test over this world checks.
    Database Make()
    {
        Database database(new TCTreeDatabase());
        database->InitCTreeDatabase(Code("ZTVO"), Code("ZDB "), EngineFolder());
        return database;
    }

    static files::FSSpec Spec(const std::string& path)
    {
        files::FSSpec spec{};
        files::MakeFSSpec(path, spec);
        return spec;
    }

private:
    // Declared before the schema file, which is written into this folder: the folder is made first
    // and removed last.
    TempFolder fFolder;
    storetest::SchemaResourceFile fSchema;
};

// Tables begin with "d:" and key indexes with "k:" and the key's number. The names are sorted as
// text, so "k:Kontobuch:10" stands before "k:Kontobuch:2". A member or key added to the schema has
// to be added here as well.
const char* const kMembers = "d:Auslandsdaten\nd:Banks\nd:Bankzugaenge\nd:Benutzertexte\nd:Counters\nd:Eigenkonten\nd:Fremdkonten\nd:Kategorien\nd:Kategorieregeln\nd:Kategoriezuordnungen\nd:Kontobuch\nd:Kontoeintraege\nd:Listenlayouts\nd:Listenspalten\nd:Meldesaetze\nd:MenuLinks\nd:Sichten\nd:UserData\nd:Vordrucke\nd:Vorlagen\nd:WindowLinks\nd:Zugangskennungen\n"
                             "k:Auslandsdaten:1\nk:Banks:1\nk:Banks:2\nk:Banks:3\nk:Banks:4\n"
                             "k:Bankzugaenge:1\nk:Bankzugaenge:2\nk:Benutzertexte:1\nk:Counters:1\nk:Eigenkonten:1\nk:Eigenkonten:2\nk:Eigenkonten:3\n"
                             "k:Fremdkonten:1\nk:Fremdkonten:2\nk:Fremdkonten:3\nk:Fremdkonten:4\n"
                             "k:Kategorien:1\nk:Kategorien:2\nk:Kategorien:3\nk:Kategorieregeln:1\nk:Kategorieregeln:2\nk:Kategorieregeln:3\nk:Kategoriezuordnungen:1\nk:Kategoriezuordnungen:2\n"
                             "k:Kontobuch:1\nk:Kontobuch:10\nk:Kontobuch:11\nk:Kontobuch:12\nk:Kontobuch:13\nk:Kontobuch:2\nk:Kontobuch:3\nk:Kontobuch:4\nk:Kontobuch:5\nk:Kontobuch:6\nk:Kontobuch:7\nk:Kontobuch:8\nk:Kontobuch:9\n"
                             "k:Kontoeintraege:1\nk:Kontoeintraege:10\nk:Kontoeintraege:11\nk:Kontoeintraege:12\nk:Kontoeintraege:13\nk:Kontoeintraege:2\nk:Kontoeintraege:3\nk:Kontoeintraege:4\nk:Kontoeintraege:5\nk:Kontoeintraege:6\nk:Kontoeintraege:7\nk:Kontoeintraege:8\nk:Kontoeintraege:9\n"
                             "k:Listenlayouts:1\nk:Listenlayouts:2\nk:Listenspalten:1\nk:Listenspalten:2\n"
                             "k:Meldesaetze:1\nk:Meldesaetze:2\nk:MenuLinks:1\nk:MenuLinks:2\nk:MenuLinks:3\n"
                             "k:Sichten:1\nk:Sichten:2\n"
                             "k:UserData:1\nk:UserData:2\nk:Vordrucke:1\nk:Vorlagen:1\nk:Vorlagen:2\nk:Vorlagen:3\nk:Vorlagen:4\nk:WindowLinks:1\nk:WindowLinks:2\nk:Zugangskennungen:1";

TEST(DatabaseFiles, ANewDatabaseHoldsEveryMemberAndReopensWithEqualCounts)
{
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    {
        Database db = world.Make();
        EXPECT_EQ(gCurrentDatabase, db.get());
        // After the command and the file come the access mode, then whether to create, whether to
        // rebuild, and whether a missing file shows an alert. Mode 3 allows writing and mode 1,
        // used further down, opens for reading.
        db->Open(1, DatabaseWorld::Spec(path), 3, true, false, false);
        EXPECT_TRUE(db->IsOpen());
        EXPECT_FALSE(db->IsReadOnly());
        // Three ids for file 15 and one for file 12 leave two counter records, one for each file
        // and not one for each id. The counts of 2 below come from this.
        for (int i = 0; i < 3; ++i)
            db->NewID(kIDsKind, 15);
        db->NewID(kIDsKind, 12);
        db->CloseDatabase();
        EXPECT_FALSE(db->IsOpen());
    }
    EXPECT_EQ(gCurrentDatabase, nullptr);
    // The pattern keeps to the member tables and their indexes, leaving out whatever else the
    // database file holds.
    EXPECT_EQ(Sqlite3(path, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name GLOB '[dk]:*' ORDER BY name"),
              kMembers);
    // Naming the index makes SQLite count through it. A record without its index entry would give
    // unequal numbers.
    EXPECT_EQ(Sqlite3(path, "SELECT (SELECT count(*) FROM \\\"d:Counters\\\"), (SELECT count(k1) FROM \\\"d:Counters\\\" INDEXED BY \\\"k:Counters:1\\\" WHERE k1 IS NOT NULL)"),
              "2|2");

    // A second object opens the file for reading, so the count of 2 comes from the file and not
    // from anything the first one remembered.
    Database db = world.Make();
    db->Open(20, DatabaseWorld::Spec(path), 1, false, false, true);
    EXPECT_TRUE(db->IsOpen());
    EXPECT_TRUE(db->IsReadOnly());
    EXPECT_EQ(db->RecordCount(kCounterFile), 2);
    files::FSSpec spec{};
    db->GetDatabaseSpec(spec);
    EXPECT_EQ(files::FSSpecPath(spec), path);
}

TEST(DatabaseFiles, NamesTheStoreCannotTakeFail)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    std::filesystem::create_directories(world.File("a!b"));
    struct Case {
        const char* what;
        std::string path;
        bool create;
        int32_t error;
    };
    // The "!" is refused both when creating and when opening, with the error for bad names. The
    // missing file has a valid name and fails in the store.
    const Case cases[] = {
        {"create with !", world.File("a!b/Konten"), true, files::kBadNameErr},
        {"open with !", world.File("a!b/Konten"), false, files::kBadNameErr},
        {"open a missing file", world.File("fehlt"), false, kStoreCannotOpen},
    };
    for (const Case& c : cases) {
        Database db = world.Make();
        const TMAException failure =
            FailureOf([&] { db->Open(20, DatabaseWorld::Spec(c.path), 3, c.create, false, false); });
        EXPECT_EQ(failure.error, c.error) << c.what;
        EXPECT_FALSE(db->IsOpen()) << c.what;
        files::FSSpec spec{};
        db->GetDatabaseSpec(spec);
        // The first byte of the name is its length. A failed opening must leave no file name
        // behind, or the object would seem to belong to a database.
        EXPECT_EQ(spec.name[0], 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.what;
    }
}

TEST(DatabaseFiles, AFailedCreationLeavesAFileThatWasThere)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Vorhanden.zdb");
    const Bytes old = {'a', 'l', 't', 0, 1, 2};
    // These bytes are not a database. Creating has to fail on a file that is already there and
    // leave it byte for byte as it was.
    testfiles::WriteFile(path, old);
    Database db = world.Make();
    const TMAException failure = FailureOf([&] { db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false); });
    EXPECT_EQ(failure.error, kStoreCannotOpen);
    EXPECT_EQ(failure.message, DatabaseErrorMessage);
    EXPECT_EQ(testfiles::ReadFile(path), old);
}

TEST(DatabaseFiles, TransactionFileCleanUpKeepsToTheNameRule)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    struct Case {
        const char* name;
        bool deleted;
    };
    // The rule is one of D, I, L or S, seven characters that need not be digits, and ".FCS" in
    // capitals. Six or eight characters in the middle do not match, nor does a small ".fcs". The
    // database and its companion files must stay out of reach, since they hold the data.
    const Case cases[] = {
        {"L0000001.FCS", true},  {"D1234567.FCS", true},  {"IABCDEFG.FCS", true}, {"S0000000.FCS", true},
        {"X0000001.FCS", false}, {"L000001.FCS", false},  {"L00000001.FCS", false}, {"L0000001.fcs", false},
        {"L0000001XFCS", false}, {"Konten.zdb-wal", false}, {"Konten.zdb-shm", false},
        {"Konten.zdb-journal", false}, {"Konten.zdb", false},
    };
    for (const Case& c : cases)
        testfiles::WriteFile(world.EngineFolder() + "/" + c.name, {1, 2, 3});
    Database db = world.Make();
    db->DeleteTransactionFiles();
    for (const Case& c : cases)
        EXPECT_EQ(!std::filesystem::exists(world.EngineFolder() + "/" + c.name), c.deleted) << c.name;
}

TEST(DatabaseFiles, TheHostFilesLogSurvivesOpenAndClose)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    // The engine folder doubles as the database's folder here, so that a
    // clean-up that went beyond the name rule would reach the log.
    const std::string path = world.EngineFolder() + "/Konten.zdb";
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    // The id is there to cause a write, so that there is a log to lose.
    db->NewID(kIDsKind, 15);
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    db->DeleteTransactionFiles();
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    db->CloseDatabase();
    // SQLite by default removes the log when its last connection closes. Here it has to stay, so
    // the log belongs to the closed database too.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
}

// The counter value of a data file as Python's sqlite3 module reads it
// from the counter file; "none" without a record.
std::string StoredCounter(const std::string& path, int32_t fileNo)
{
    // Another process reads the file, so it sees what has been committed and not what the database
    // object holds in memory. The record image begins with the store's two bytes, after which come
    // the file number and the counter as little-endian 32-bit numbers.
    const std::string script =
        "import sqlite3, struct, sys\n"
        "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
        "found = 'none'\n"
        "for (image,) in db.execute('SELECT image FROM \\\"d:Counters\\\"'):\n"
        "    file, value = struct.unpack_from('<ii', image, 2)\n"
        "    if file == int(sys.argv[2]): found = str(value)\n"
        "print(found)\n";
    // The program's error output is joined to the result, so a script that fails shows its reason
    // in the failed comparison.
    std::string out = OutputOf("/usr/bin/python3 -c \"" + script + "\" '" + path + "' " + std::to_string(fileNo) +
                               " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Two batched counters and two first values, as pieces of JSON that go among the application's
// resources. A kind has four characters, so "IDs " ends in a blank.
constexpr const char* kCounterResources =
    R"({"type": "CIDs", "id": 1, "kind": "KONT", "file": 50, "batch": 10},)"
    R"({"type": "CIDs", "id": 2, "kind": "IDs ", "file": 21, "batch": 5},)"
    R"({"type": "DFID", "id": 21, "first": 1000},)"
    R"({"type": "DFID", "id": 22, "first": 7})";

TEST(IdCounters, ABatchIsReservedWithOneWrite)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    // The world's two counters beside those the application declares.
    ASSERT_NE(db->FindCID(Code("KONT"), 50), 0);
    ASSERT_NE(db->FindCID(kIDsKind, 21), 0);
    // KONT over file 50 has no record yet: the first reservation makes one
    // only for the kind that may start a counter.
    db->AdvanceIDCounter(kIDsKind, 50, 0);
    std::vector<std::string> stored;
    for (int32_t call = 1; call <= 25; ++call) {
        // Ids come out one by one while the file moves in steps of ten. The stored value is read
        // after each call, because the point is when it changes.
        EXPECT_EQ(db->NewID(Code("KONT"), 50), call);
        stored.push_back(StoredCounter(path, 50));
    }
    for (int32_t call = 1; call <= 25; ++call) {
        // Rounds up to the next ten: calls 1 to 10 expect 10, call 11 expects 20 and call 25
        // expects 30. The file is thus always at or ahead of the ids handed out.
        const std::string expected = std::to_string((call + 9) / 10 * 10);
        EXPECT_EQ(stored[size_t(call - 1)], expected) << "after call " << call;
    }
    db->CloseDatabase();
    // Thirty ids were reserved and 25 used, so closing sets the counter back by five.
    EXPECT_EQ(StoredCounter(path, 50), "25") << "closing gives the unused reserved ids back";
}

TEST(IdCounters, CountersStartFromTheirFirstValueOrFail)
{
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(world.File("Konten.zdb")), 3, true, false, false);
    struct Case {
        const char* what;
        uint32_t kind;
        int16_t fileNo;
        int32_t delta;
        int32_t value;     // or -1 when it fails
    };
    // The rows build on each other. File 22 starts from 7 and goes to 8, then 11, then back to 9.
    // File 23 has no first value, so it counts from 0 to 2. The other kind then takes it to 3,
    // which shows that a counter belongs to the file and not to the kind.
    const Case cases[] = {
        {"first value of the file", kIDsKind, 22, 1, 8},
        {"then counts on", kIDsKind, 22, 3, 11},
        {"no first value: 0", kIDsKind, 23, 2, 2},
        {"another kind without record", Code("KONT"), 24, 1, -1},
        {"another kind with record", Code("KONT"), 23, 1, 3},
        {"a negative delta gives back", kIDsKind, 22, -2, 9},
    };
    for (const Case& c : cases) {
        int32_t value = -1;
        const TMAException failure = FailureOf([&] { value = db->AdvanceIDCounter(c.kind, c.fileNo, c.delta); });
        if (c.value < 0) {
            EXPECT_EQ(failure.error, kStoreKeyNotFound) << c.what;
            EXPECT_EQ(failure.message, DatabaseErrorMessage) << c.what;
        } else {
            // FailureOf gives -1 when nothing was raised.
            EXPECT_EQ(failure.error, -1) << c.what;
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
    // A batched kind without an entry for that file draws single ids.
    EXPECT_EQ(db->NewID(kIDsKind, 23), 4);
    // Drawing single ids must not register a batch for the file as a side effect.
    EXPECT_EQ(db->FindCID(kIDsKind, 23), 0);
    // The batched 'IDs ' counter of file 21 starts from its first value.
    EXPECT_EQ(db->NewID(kIDsKind, 21), 1001);
    // The second id comes from the batch of five that the first call reserved.
    EXPECT_EQ(db->NewID(kIDsKind, 21), 1002);
}

TEST(IdCounters, ReleasingGivesBackOnlyWhatWasReserved)
{
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(world.File("Konten.zdb")), 3, true, false, false);
    // Adding 0 leaves the value as it is but creates the missing record, which the kind "KONT" may
    // not do for itself. The same call serves below to read the counter.
    db->AdvanceIDCounter(kIDsKind, 50, 0);
    struct Case {
        const char* what;
        int calls;
        int32_t storedAfter;
    };
    // Each case continues from the last: the counter file keeps its value.
    const Case cases[] = {
        {"nothing drawn", 0, 0},
        {"three of a batch", 3, 3},
        {"a whole batch", 10, 13},
    };
    for (const Case& c : cases) {
        // Needed on each pass, since releasing also removes the entry. On the first pass the
        // resources have registered it already, and registering again changes nothing.
        db->RegisterCID(Code("KONT"), 50, 10);
        for (int i = 0; i < c.calls; ++i)
            db->NewID(Code("KONT"), 50);
        db->ReleaseCID(Code("KONT"), 50);
        EXPECT_EQ(db->FindCID(Code("KONT"), 50), 0) << c.what;
        EXPECT_EQ(db->AdvanceIDCounter(kIDsKind, 50, 0), c.storedAfter) << c.what;
    }
    db->RegisterCID(Code("KONT"), 50, 10);
    db->RegisterCID(Code("KONT"), 50, 99);
    // The release took the entry out, so it now stands last. The second call, with a batch of 99,
    // neither adds an entry nor changes the batch of 10.
    EXPECT_EQ(db->FindCID(Code("KONT"), 50), int32_t(db->CIDs().size())) << "registered once, behind the resources'";
    EXPECT_EQ(db->CIDs().back().batch, 10);
}

// A batch reserved inside a scope that rolls back is taken back with it:
// the ids left of it in memory must not be handed out, nor given back at
// closing (which would set the counter below ids in use).
TEST(IdCounters, ABatchTakenBackWithItsScopeHandsOutNoIdTwice)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    db->AdvanceIDCounter(kIDsKind, 50, 0);
    TKeyedStore& store = *TKeyedStore::Current();
    {
        // A scope that ends without Commit rolls back. The inner one takes back just its own
        // changes, and the outer one goes on to be committed.
        TStoreTransaction outer(store);
        {
            TStoreTransaction inner(store);
            EXPECT_EQ(db->NewID(Code("KONT"), 50), 1);
        }
        // The rolled-back id may come again; none after it may repeat.
        std::set<int32_t> seen;
        for (int call = 0; call < 25; ++call) {
            const int32_t id = db->NewID(Code("KONT"), 50);
            EXPECT_TRUE(seen.insert(id).second) << "id " << id << " handed out twice";
        }
        ASSERT_EQ(outer.Commit(), kStoreOK);
        // The set is sorted, so its last element is the highest id. A counter below it would hand
        // that id out again later.
        EXPECT_GE(db->AdvanceIDCounter(kIDsKind, 50, 0), *seen.rbegin()) << "the counter covers every id handed out";
    }
    {
        // This scope is not committed, so the database object has drawn an id while its store
        // changes are undone. Closing must not write a counter on the strength of what is left in
        // memory.
        TStoreTransaction scope(store);
        db->NewID(Code("KONT"), 50);
    }
    const std::string before = StoredCounter(path, 50);
    db->CloseDatabase();
    EXPECT_EQ(StoredCounter(path, 50), before) << "a batch taken back is not given back again";
}

TEST(IdCounters, NoIdRepeatsAcrossReopeningOrAKill)
{
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    std::set<int32_t> seen;
    {
        // The block closes and frees this database before the fork, so the child does not inherit
        // an open SQLite connection. Closing also sets the counter back from 10 to 4.
        Database db = world.Make();
        db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
        db->AdvanceIDCounter(kIDsKind, 50, 0);
        for (int i = 0; i < 4; ++i)
            seen.insert(db->NewID(Code("KONT"), 50));
        db->CloseDatabase();
    }
    // The child's ids come through a pipe, as its memory is lost to the parent.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        Database db = world.Make();
        db->Open(20, DatabaseWorld::Spec(path), 3, false, false, false);
        // The child's batch moves the counter from 4 to 14, of which it uses 5, 6 and 7. Being
        // killed, it cannot give back 8 to 14, so those numbers are skipped and not used twice.
        for (int i = 0; i < 3; ++i) {
            const int32_t id = db->NewID(Code("KONT"), 50);
            (void)!::write(pipeEnds[1], &id, sizeof id);
        }
        // Killed between two calls, with ids reserved and not given back.
        ::kill(::getpid(), SIGKILL);
    }
    ::close(pipeEnds[1]);
    int32_t id = 0;
    int fromChild = 0;
    // The loop ends when the last writing end is closed. The parent has to close its own copy
    // first, or it would wait here for good after the child's death.
    while (::read(pipeEnds[0], &id, sizeof id) == sizeof id) {
        EXPECT_TRUE(seen.insert(id).second) << id;
        ++fromChild;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the child reached its own kill and did not end early through a failure or a
    // crash.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(fromChild, 3);

    Database db = world.Make();
    db->Open(20, DatabaseWorld::Spec(path), 3, false, false, false);
    // Twelve ids go past the end of one batch of ten, so the next reservation is covered as well.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(seen.insert(db->NewID(Code("KONT"), 50)).second);
}

// Two programs on one database: the first closes while the second still
// hands out ids of a batch it reserved after the first's. Giving the first
// one's unused ids back would set the counter below the second one's, and
// the next batch would repeat them.
TEST(IdCounters, ClosingGivesNothingBackOnceAnotherProgramReservedAfter)
{
    DatabaseWorld world(kCounterResources);
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    std::set<int32_t> seen;
    Database first = world.Make();
    first->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    first->AdvanceIDCounter(kIDsKind, 50, 0);
    // The first program reserves 1 to 10 and uses three of them, which leaves seven to give back.
    for (int i = 0; i < 3; ++i)
        seen.insert(first->NewID(Code("KONT"), 50));
    // One pipe carries the child's ids to the parent, the other the parent's sign to go on.
    // Together they fix the order in which the two programs reserve and close.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        Database second = world.Make();
        second->Open(20, DatabaseWorld::Spec(path), 3, false, false, false);
        // The first id is drawn before the wait, so the second program's batch, 11 to 20, is
        // reserved while the first is still open.
        for (int i = 0; i < 6; ++i) {
            if (i == 1) {
                // Goes on once the first program has closed.
                char go = 0;
                (void)!::read(toChild[0], &go, 1);
            }
            const int32_t id = second->NewID(Code("KONT"), 50);
            (void)!::write(toParent[1], &id, sizeof id);
        }
        ::kill(::getpid(), SIGKILL);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    int32_t id = 0;
    // Waits until the second program has reserved its batch. Closing the first before that would
    // be the ordinary case, in which ids may be given back.
    ASSERT_EQ(::read(toParent[0], &id, sizeof id), ssize_t(sizeof id));
    EXPECT_TRUE(seen.insert(id).second) << id;
    // Taking the seven unused ids off the counter's 20 would leave 13, and 14 to 16, which the
    // second program goes on to hand out, would come again.
    first->CloseDatabase();
    (void)!::write(toChild[1], "g", 1);
    int fromChild = 1;
    while (::read(toParent[0], &id, sizeof id) == sizeof id) {
        EXPECT_TRUE(seen.insert(id).second) << id;
        ++fromChild;
    }
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(fromChild, 6);

    Database again = world.Make();
    again->Open(20, DatabaseWorld::Spec(path), 3, false, false, false);
    // Twenty-five ids need three batches, so a counter set too low would show even if the first
    // batch happened to be free.
    for (int i = 0; i < 25; ++i) {
        const int32_t next = again->NewID(Code("KONT"), 50);
        EXPECT_TRUE(seen.insert(next).second) << next << " was handed out before";
    }
}

// ---- rebuilding and the size thresholds

// A progress handler without window that logs what the rebuild shows and
// answers a cancel at its chosen update check.
class TLoggedIndicator : public TIndicatorEvtHandler {
    MA_DECLARE_CLASS(TLoggedIndicator)
public:
    // The log belongs to the database that makes this handler and must outlive it. A cancelAt of 0
    // stands for no cancel, as the checks are counted from 1.
    void Start(std::vector<std::string>& log, int cancelAt)
    {
        fLog = &log;
        fCancelAt = cancelAt;
        InitEvtHandler(nullptr);
    }
    // The handler closes its window itself as it goes; only the rebuild's
    // own closing is logged.
    void Free() override
    {
        fLog->push_back("freed");
        // Has to be set before the base class is called, which closes the window on its way.
        // Otherwise that closing would be logged like one made by the rebuild.
        fFreeing = true;
        TIndicatorEvtHandler::Free();
    }
    void SetMessage(const std::string& text, bool) override { fLog->push_back("message " + text); }
    void ShowProgressWindow() override { fLog->push_back("shown"); }
    void CloseProgressWindow() override
    {
        if (!fFreeing)
            fLog->push_back("closed");
    }
    bool UpdateDue() override { return false; }
    // Answers true at one check, the one with the chosen number, and false before and after it.
    bool IsCancelled() override { return ++fChecks == fCancelAt; }

private:
    std::vector<std::string>* fLog = nullptr;
    int fCancelAt = 0;
    int fChecks = 0;
    bool fFreeing = false;
};
MA_DEFINE_CLASS(TLoggedIndicator, TIndicatorEvtHandler)

// Records what opening did: each try of the member files with its
// failure, each rebuild, each alert.
class TWatchedDatabase : public TCTreeDatabase {
    MA_DECLARE_CLASS(TWatchedDatabase)
public:
    // Logs the try first and a failure after it, then raises the same error and message again.
    // Open therefore decides on its next step as it would without the log.
    void OpenDatabaseFiles(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode) override
    {
        log.push_back(std::string("open") + (rebuild ? " rebuilding" : ""));
        try {
            TCTreeDatabase::OpenDatabaseFiles(command, spec, rebuild, mode);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            log.push_back("failed " + std::to_string(failure.error));
            Failure(failure.error, failure.message);
        }
    }
    void RebuildDatabase(bool variant, bool reapply) override
    {
        log.push_back("rebuild");
        // With skipRebuild the decision to rebuild is logged but no work is done, for tests about
        // when a rebuild is chosen. No progress handler is made then either.
        if (!skipRebuild)
            TCTreeDatabase::RebuildDatabase(variant, reapply);
    }
    // Hands the rebuild a handler that writes to this object's log, so the progress messages fall
    // into one sequence with the tries and alerts.
    TIndicatorEvtHandler* MakeRebuildIndicator() override
    {
        auto* indicator = new TLoggedIndicator();
        indicator->Start(log, cancelAt);
        return indicator;
    }
    void ShowDatabaseAlert(int16_t alertId, const std::string& fileName, const std::string&) override
    {
        log.push_back("alert " + std::to_string(alertId) + " " + fileName);
    }
    std::vector<std::string> log;
    int cancelAt = 0;
    bool skipRebuild = false;
};
MA_DEFINE_CLASS(TWatchedDatabase, TCTreeDatabase)

struct WatchedFree {
    // The object is given up through its own Free and not by delete.
    void operator()(TWatchedDatabase* database) const { database->Free(); }
};
using WatchedDatabase = std::unique_ptr<TWatchedDatabase, WatchedFree>;

// Does what DatabaseWorld::Make does, but with the class that keeps the log.
WatchedDatabase MakeWatched(const DatabaseWorld& world)
{
    WatchedDatabase database(new TWatchedDatabase());
    database->InitCTreeDatabase(Code("ZTVO"), Code("ZDB "), world.EngineFolder());
    return database;
}

// The menu links' records and the entries of their second key's index.
const std::string kMenuLinkCounts = "SELECT (SELECT count(*) FROM \\\"d:MenuLinks\\\"), "
                                   "(SELECT count(*) FROM \\\"d:MenuLinks\\\" INDEXED BY \\\"k:MenuLinks:2\\\" "
                                   "WHERE k2 IS NOT NULL)";
// A record of the menu links that lost its second key.
const std::string kLoseAMenuLinkKey = "UPDATE \\\"d:MenuLinks\\\" SET k2 = NULL "
                                      "WHERE pos = (SELECT min(pos) FROM \\\"d:MenuLinks\\\")";

// A database with menu links (three by default) and one window link.
void MakeLinkedDatabase(DatabaseWorld& world, const std::string& path, int32_t menuLinks = 3)
{
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    for (int32_t i = 1; i <= menuLinks; ++i) {
        // Fourteen bytes: two for the store and three 32-bit fields at offsets 2, 6 and 10. The
        // last field is the running number, which sets the records apart.
        std::array<uint8_t, 14> image{};
        const int32_t user = 1, type = 0x4B415445;
        std::memcpy(image.data() + 2, &user, 4);
        std::memcpy(image.data() + 6, &type, 4);
        std::memcpy(image.data() + 10, &i, 4);
        int32_t position = 0;
        // File 15 holds the menu links and file 12, used below, the window links.
        db->AddRecord(15, position, image.data());
    }
    std::array<uint8_t, 16> window{};
    int32_t position = 0;
    db->AddRecord(12, position, window.data());
    db->CloseDatabase();
}

TEST(DatabaseRebuild, AKeyIndexThatLostAnEntryIsRebuiltOnce)
{
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    MakeLinkedDatabase(world, path);
    ASSERT_EQ(Sqlite3(path, kMenuLinkCounts), "3|3");
    // Changes the table behind the store's back. The record stays but drops out of the second
    // key's index, so the counts go from 3|3 to 3|2.
    Sqlite3(path, kLoseAMenuLinkKey);
    ASSERT_EQ(Sqlite3(path, kMenuLinkCounts), "3|2");
    {
        WatchedDatabase db = MakeWatched(world);
        db->Open(20, DatabaseWorld::Spec(path), 3, false, false, true);
        EXPECT_TRUE(db->IsOpen());
        // The plain try finds the mismatch and fails with 14, the error for indexes that do not
        // fit the data. Open then tries once more with a rebuild. That goes through the members
        // one after the other, closes the window and frees the handler.
        EXPECT_EQ(db->log, (std::vector<std::string>{"open", "failed 14", "open rebuilding", "rebuild",
                                                     "message Rebuild database", "shown", "message Counters",
                                                     "message MenuLinks", "message WindowLinks", "message UserData",
                                                     "message Banks", "message Eigenkonten", "message Fremdkonten", "message Kategorien",
                                                     "message Kategoriezuordnungen",
                                                     "message Kontoeintraege", "message Kontobuch",
                                                     "message Vorlagen", "message Auslandsdaten", "message Vordrucke",
                                                     "message Meldesaetze", "message Zugangskennungen", "message Benutzertexte",
                                                     "message Listenlayouts", "message Listenspalten",
                                                     "message Bankzugaenge", "message Sichten", "message Kategorieregeln", "closed",
                                                     "freed"}));
        EXPECT_EQ(db->CountMatching(15, TKeySpec{2, 0, 14, false}, std::array<uint8_t, 14>{}.data()), 3);
        db->CloseDatabase();
    }
    EXPECT_EQ(Sqlite3(path, kMenuLinkCounts), "3|3");
    WatchedDatabase again = MakeWatched(world);
    again->Open(20, DatabaseWorld::Spec(path), 3, false, false, true);
    // A single plain try: the repair was written to the file, so the next opening finds nothing to
    // rebuild.
    EXPECT_EQ(again->log, (std::vector<std::string>{"open"}));
}

TEST(DatabaseRebuild, CancellingTheProgressStopsTheRebuildAndTheOpen)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    MakeLinkedDatabase(world, path);
    // The first check comes as Counters begins. With three menu links no check falls among their
    // records, so the third comes as WindowLinks begins, after two members are done.
    for (int cancelAt : {1, 3}) {
        WatchedDatabase db = MakeWatched(world);
        db->cancelAt = cancelAt;
        const TMAException failure =
            FailureOf([&] { db->Open(20, DatabaseWorld::Spec(path), 3, false, true, true); });
        EXPECT_EQ(failure.error, 0) << cancelAt;
        EXPECT_EQ(failure.message, kCancelMessage) << cancelAt;
        EXPECT_FALSE(db->IsOpen()) << cancelAt;
        // The handler is freed once even though the rebuild was broken off. The rebuild's own
        // closing of the window is not reached, so no "closed" is logged.
        EXPECT_EQ(std::count(db->log.begin(), db->log.end(), "freed"), 1) << cancelAt;
        EXPECT_EQ(std::count(db->log.begin(), db->log.end(), "closed"), 0) << cancelAt;
    }
    // The store was restarted: the database opens as before.
    WatchedDatabase db = MakeWatched(world);
    db->Open(20, DatabaseWorld::Spec(path), 3, false, false, true);
    EXPECT_EQ(db->RecordCount(15), 3);
}

TEST(DatabaseRebuild, ACancelAmongAMembersRecordsLeavesItsKeysAsTheyWere)
{
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    // Twenty-five records make both the 10th and the 20th fall within this one member.
    MakeLinkedDatabase(world, path, 25);
    Sqlite3(path, kLoseAMenuLinkKey);
    ASSERT_EQ(Sqlite3(path, kMenuLinkCounts), "25|24");
    // Update checks: Counters begins (1), MenuLinks begins (2), its 10th
    // record (3), its 20th (4).
    for (int cancelAt : {3, 4}) {
        WatchedDatabase db = MakeWatched(world);
        db->cancelAt = cancelAt;
        const TMAException failure =
            FailureOf([&] { db->Open(20, DatabaseWorld::Spec(path), 3, false, true, true); });
        EXPECT_EQ(failure.message, kCancelMessage) << cancelAt;
        // The count must still be 24. Had the cancel kept part of the work, the missing key or
        // others might have changed already.
        EXPECT_EQ(Sqlite3(path, kMenuLinkCounts), "25|24") << cancelAt;
    }
    WatchedDatabase db = MakeWatched(world);
    // No rebuild is asked for here. The opening finds the missing key itself and repairs it, which
    // shows that the cancels left the database in a state it can recover from.
    db->Open(20, DatabaseWorld::Spec(path), 3, false, false, true);
    EXPECT_TRUE(db->IsOpen());
    db->CloseDatabase();
    EXPECT_EQ(Sqlite3(path, kMenuLinkCounts), "25|25");
}

TEST(DatabaseRebuild, TheFilesSizeDecidesAlertsAccessAndRebuild)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    struct Case {
        int64_t size;
        bool rebuildAsked;
        const char* alert;   // "" for none
        bool readOnly;
        bool rebuilt;
    };
    // The sizes lie on both sides of each limit, one byte apart. From 2095054847 there is alert
    // 1006, and from 2142240767 alert 1005 and reading only. A rebuild that was asked for is still
    // done at 2146435071 and left out one byte later.
    const Case cases[] = {
        {2095054846, false, "", false, false},
        {2095054847, false, "alert 1006 Konten", false, false},
        {2142240766, false, "alert 1006 Konten", false, false},
        {2142240767, false, "alert 1005 Konten", true, false},
        {2142240767, true, "alert 1005 Konten", true, true},
        {2146435071, true, "alert 1005 Konten", true, true},
        {2146435072, true, "alert 1005 Konten", true, false},
    };
    const std::string path = world.File("Konten.zdb");
    MakeLinkedDatabase(world, path);
    for (const Case& c : cases) {
        // Pages past the database's own size are never read: a sparse tail
        // gives the file its size without changing the database.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << c.size;
        WatchedDatabase db = MakeWatched(world);
        // Just the choice matters here, so the work of rebuilding is left out.
        db->skipRebuild = true;
        db->Open(20, DatabaseWorld::Spec(path), 3, false, c.rebuildAsked, true);
        // The alert is expected before the first try, so the size is judged before the member
        // files are opened.
        std::vector<std::string> expected;
        if (*c.alert)
            expected.push_back(c.alert);
        expected.push_back(c.rebuilt ? "open rebuilding" : "open");
        if (c.rebuilt)
            expected.push_back("rebuild");
        EXPECT_EQ(db->log, expected) << c.size;
        // Each row asks for mode 3, so reading only can come from nothing but the size.
        EXPECT_EQ(db->IsReadOnly(), c.readOnly) << c.size;
        EXPECT_EQ(db->RecordCount(15), 3) << c.size;
        db->CloseDatabase();
    }
}

TEST(DatabaseRebuild, AMissingFileAlertsAndCancelsWhenAsked)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    struct Case {
        int16_t mode;
        bool alertIfMissing;
        int32_t error;
        int32_t message;
        std::vector<std::string> log;
    };
    // An alert and a cancel need both the flag and a mode that allows writing. Without either, the
    // failed try is followed by one with a rebuild, which fails in the same way, and the store's
    // error reaches the caller.
    const Case cases[] = {
        {3, true, 0, kCancelMessage, {"open", "failed 12", "alert 1003 Fehlt.zdb"}},
        {3, false, kStoreCannotOpen, DatabaseErrorMessage,
         {"open", "failed 12", "open rebuilding", "rebuild", "failed 12"}},
        {1, true, kStoreCannotOpen, DatabaseErrorMessage,
         {"open", "failed 12", "open rebuilding", "rebuild", "failed 12"}},
    };
    for (const Case& c : cases) {
        WatchedDatabase db = MakeWatched(world);
        db->skipRebuild = true;
        const TMAException failure = FailureOf(
            [&] { db->Open(20, DatabaseWorld::Spec(world.File("Fehlt.zdb")), c.mode, false, false, c.alertIfMissing); });
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(db->log, c.log);
    }
}

// ---- file resources and error texts

TEST(DatabaseFiles, FileResourcesKeepSmallBlocksInTheDatabase)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    const std::string path = world.File("Konten.zdb");
    Database db = world.Make();
    db->Open(10, DatabaseWorld::Spec(path), 3, true, false, false);
    const uint32_t mdid = Code("MDID");
    const char first[] = "Glaeubiger-ID";
    // The size takes in the closing zero, 14 bytes for 13 characters, so the block can be read
    // back and compared as a C string.
    db->AddFileResource(mdid, 1, first, sizeof first);
    EXPECT_EQ(db->FileResourceSize(mdid, 1), int32_t(sizeof first));
    char read[sizeof first] = {};
    db->ReadFileResource(mdid, 1, sizeof read, read);
    EXPECT_STREQ(read, first);
    const char second[] = "neu";
    // The new block is shorter, 4 bytes in place of 14. The size has to follow the update and not
    // keep the old length.
    db->UpdateFileResource(mdid, 1, sizeof second, second);
    EXPECT_EQ(db->FileResourceSize(mdid, 1), int32_t(sizeof second));
    db->CloseDatabase();

    // The same object is opened again after closing, and the block has to come from the file.
    db->Open(20, DatabaseWorld::Spec(path), 3, false, false, true);
    char again[sizeof second] = {};
    db->ReadFileResource(mdid, 1, sizeof again, again);
    EXPECT_STREQ(again, second);
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t error;
    };
    // The order matters: the block is still there for the first row, the fourth deletes it without
    // a failure, and the last two rely on its being gone.
    const Case cases[] = {
        {"added twice", [&] { db->AddFileResource(mdid, 1, second, sizeof second); }, kStoreDuplicateKey},
        {"missing size", [&] { db->FileResourceSize(mdid, 2); }, kStoreNoFileResource},
        {"missing update", [&] { db->UpdateFileResource(mdid, 2, 1, "x"); }, kStoreNoFileResource},
        {"deleted", [&] { db->DeleteFileResource(mdid, 1); }, -1},
        {"deleted twice", [&] { db->DeleteFileResource(mdid, 1); }, kStoreNoFileResource},
        {"read after delete", [&] { db->ReadFileResource(mdid, 1, 1, again); }, kStoreNoFileResource},
    };
    for (const Case& c : cases) {
        const TMAException failure = FailureOf(c.call);
        EXPECT_EQ(failure.error, c.error) << c.what;
        if (c.error != -1)
            EXPECT_EQ(failure.message, DatabaseErrorMessage) << c.what;
    }
}

TEST(DatabaseFiles, ErrorTextsComeFromTheTableOrTheGeneralText)
{
    DatabaseWorld world;
    ASSERT_TRUE(world.Ready()) << world.Error();
    // The database is made but not opened: error texts have to be available when opening itself
    // has failed.
    Database db = world.Make();
    struct Case {
        int32_t code;
        const char* text;
    };
    // The first two codes have a text of their own, which also names the number. The other two,
    // one of them negative, fall back to the general text with the number behind it.
    const Case cases[] = {
        {14, "Die Suchindizes passen nicht zu den Daten (Fehler 14)."},
        {101, "Der Datensatz wurde nicht gefunden (Fehler 101)."},
        {706, "Datenbankfehler 706"},
        {-1403, "Datenbankfehler -1403"},
    };
    for (const Case& c : cases) {
        std::string text;
        db->GetErrorText(c.code, text);
        EXPECT_EQ(text, c.text) << c.code;
    }
}

} // namespace
