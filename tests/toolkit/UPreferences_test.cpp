/*
 * Checks TPreferences in its two modes: values under keys in a cf::Preferences store, and values
 * in a row in a file with a data and a resource fork. A test subclass sends one set of fields
 * through the typed setters and reads it back with the getters, and the tests compare the two
 * sets. The fixture turns XDG_CONFIG_HOME to a folder of its own before any object is made, so
 * both modes write there and the tests can inspect, damage or restore the files. The last tests
 * make a write fail or kill the writer midway and compare the bytes left behind.
 */
#include "UPreferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "FileStepTestTools.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "files/FileSpecs.h"

namespace {

constexpr res::ResType kStrList = res::MakeResType("STR#");
constexpr res::ResType kText = res::MakeResType("TEXT");
// File mode hands this creator and the type below to InitPreferences, and the tests expect a newly
// created file to carry them.
constexpr uint32_t kPreferencesCreator = res::MakeResType("ZTVO");
constexpr uint32_t kPrefsType = res::MakeResType("pref");

// The application's preferences as a subclass writes them: a few fields of
// each kind in one order, read back in the same order.
struct StoredFields {
    int16_t shortValue = 0;
    int32_t longValue = 0;
    bool flag = false;
    uint8_t character = 0;
    std::string text;
    // The bytes of a handle, kept as a string so that they can be compared. After a read that
    // found no handle it holds "(none)".
    std::string handleBytes;
};

// The tests put what should be written into fToWrite, find what was read in fRead, and see from
// the counter whether defaults were written.
class TTestPreferences : public TPreferences {
public:
    // These differ from the fallbacks that ReadFields gives to the getters, so a stored default
    // can be told from a value that was not found.
    StoredFields fDefaults{7, 70000, true, 'x', "Vorgabe", "default handle"};
    StoredFields fToWrite;
    StoredFields fRead;
    int fDefaultsWritten = 0;
    // The object owns its store here, since the base class is only given a pointer to it.
    std::optional<cf::Preferences> fOwnStore;

    void UseStore(const std::string& domain)
    {
        // The base's pointer leads into this object's optional, so the store has to stay in place
        // as long as the base may use it.
        fOwnStore.emplace(domain);
        fKeyedStore = &*fOwnStore;
    }

    void WriteDefaults() override
    {
        // The count shows that defaults are written once for a missing file and not at all when
        // there is something to read.
        ++fDefaultsWritten;
        Put(fDefaults);
    }
    void WriteFields() override { Put(fToWrite); }
    void ReadFields() override
    {
        // The order has to be that of Put. A file holds the values one after the other without
        // their names, so two swapped reads would take each other's bytes.
        fRead.shortValue = GetShort("short", -1);
        fRead.longValue = GetLong("long", -1);
        fRead.flag = GetBoolean("flag", false);
        fRead.character = GetChar("char", '?');
        fRead.text = GetString("text", "none");
        mm::Handle handle = GetHandle(kStrList, 128);
        // The bytes are copied out with the handle's size, because they may hold zeros and the
        // handle is disposed right after.
        fRead.handleBytes = handle == nullptr ? "(none)" : std::string(*handle, mm::GetHandleSize(handle));
        if (handle != nullptr)
            mm::DisposeHandle(handle);
    }

private:
    void Put(const StoredFields& fields)
    {
        SetShort(fields.shortValue, "short");
        SetLong(fields.longValue, "long");
        SetBoolean(fields.flag, "flag");
        SetChar(fields.character, "char");
        SetString(fields.text, "text");
        // The handle is made only for this call and goes as soon as SetHandle has returned.
        mm::Handle handle =
            mm::NewHandleFromBytes(fields.handleBytes.data(), static_cast<int32_t>(fields.handleBytes.size()));
        SetHandle(handle, kStrList, 128);
        mm::DisposeHandle(handle);
    }
};

bool SameFields(const StoredFields& a, const StoredFields& b)
{
    return a.shortValue == b.shortValue && a.longValue == b.longValue && a.flag == b.flag &&
           a.character == b.character && a.text == b.text && a.handleBytes == b.handleBytes;
}

std::string ReadWhole(const std::string& path)
{
    const testfiles::Bytes bytes = testfiles::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        fFolder = std::filesystem::temp_directory_path() /
                  ("prefs-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by a run that was broken off could hold old preferences, so it goes first.
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
        const char* previous = getenv("XDG_CONFIG_HOME");
        // Not set and set to an empty text are kept apart, so that TearDown can restore either one
        // exactly.
        fPreviousConfig = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
    }
    void TearDown() override
    {
        // The objects go while the variable still points at the test's folder, so nothing they do
        // on the way out can reach the user's own preferences.
        for (TTestPreferences* preferences : fMade)
            preferences->Free();
        if (fPreviousConfig)
            setenv("XDG_CONFIG_HOME", fPreviousConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(fFolder);
    }

    TTestPreferences* MakeKeyed()
    {
        auto* preferences = new TTestPreferences();
        // The store is given before InitPreferences. Each object made here uses the same domain
        // and so the same file, which lets one read what another wrote.
        preferences->UseStore("test-domain");
        preferences->InitPreferences(true, false, "", 0, 0, false);
        fMade.push_back(preferences);
        return preferences;
    }
    TTestPreferences* MakeFileMode(bool resourceFork = true)
    {
        auto* preferences = new TTestPreferences();
        preferences->InitPreferences(false, true, "Zentavo Einstellungen", kPreferencesCreator, kPrefsType, resourceFork);
        fMade.push_back(preferences);
        return preferences;
    }
    std::string KeyedPath() const { return (fFolder / "zentavo" / "test-domain.prefs").string(); }
    std::string DataPath() const { return (fFolder / "zentavo" / "Zentavo Einstellungen").string(); }

    std::filesystem::path fFolder;
    std::optional<std::string> fPreviousConfig;
    // The fixture frees these objects, so a test must not free one itself.
    std::vector<TTestPreferences*> fMade;
};

// The values are chosen to go wrong easily: -123456 does not fit into 16 bits, the character lies
// beyond ASCII, and the bytes 0x9F and 0xA7 in the text are not valid UTF-8, so a store that
// converted its text would change them.
const StoredFields kNewFields{-300, -123456, false, 0xDB, "M\x9Fller & S\xA7hne", "new handle bytes"};

TEST_F(Preferences, KeyModeRefusesAValueOfAnotherKindAndKnowsAnEmptyText)
{
    TTestPreferences* preferences = MakeKeyed();
    preferences->SetString("zwei", "count");
    // The key exists but holds a text, so each number getter answers with its own fallback and
    // does not take the text for 0.
    EXPECT_EQ(preferences->GetLong("count", 42), 42);
    EXPECT_EQ(preferences->GetShort("count", 4), 4);
    EXPECT_FALSE(preferences->GetBoolean("count", false));
    EXPECT_FALSE(preferences->HasKey("empty"));
    preferences->SetString("", "empty");
    // HasKey is what tells an empty text that was stored from a key that is missing.
    EXPECT_TRUE(preferences->HasKey("empty"));
    EXPECT_EQ(preferences->GetString("empty", "default"), "");
    // A number beyond the kind's range is not that kind's value.
    preferences->SetLong(70000, "wide");
    // Cutting 70000 down to 16 bits would give 4464, and to 8 bits 112. The getters return their
    // fallbacks instead, while GetLong finds the value whole.
    EXPECT_EQ(preferences->GetShort("wide", 5), 5);
    EXPECT_EQ(preferences->GetChar("wide", 'z'), 'z');
    EXPECT_EQ(preferences->GetLong("wide", 0), 70000);
    preferences->SetBoolean(true, "flag");
    EXPECT_EQ(preferences->GetLong("flag", 9), 9);
    EXPECT_EQ(preferences->GetString("missing", "Vorgabe"), "Vorgabe");
}

TEST_F(Preferences, KeyModeKeepsEveryKindAcrossASynchronisation)
{
    TTestPreferences* writer = MakeKeyed();
    writer->fToWrite = kNewFields;
    // In key mode the test sets the fields itself, and WritePreferences then brings them to the
    // file. In file mode the tests leave this call out.
    writer->WriteFields();
    EXPECT_TRUE(writer->WritePreferences());
    EXPECT_TRUE(std::filesystem::exists(KeyedPath()));

    // A second object is needed here: the writer could answer from what it still holds in memory.
    TTestPreferences* reader = MakeKeyed();
    reader->ReadPreferences();
    EXPECT_TRUE(SameFields(reader->fRead, kNewFields)) << reader->fRead.text;
    EXPECT_TRUE(reader->HasKey("STR# 128"));

    // No handle: the key's value goes.
    reader->SetHandle(nullptr, kStrList, 128);
    EXPECT_FALSE(reader->HasKey("STR# 128"));
    EXPECT_EQ(reader->GetHandle(kStrList, 128), nullptr);
    EXPECT_EQ(writer->fDefaultsWritten + reader->fDefaultsWritten, 0);
}

TEST_F(Preferences, HandleKeysAreTypeBlankAndDecimalId)
{
    TTestPreferences* preferences = MakeKeyed();
    // The cases cover a type that ends in a sign, the id 0, and a negative id, which keeps its
    // minus.
    const struct {
        res::ResType type;
        int16_t id;
        const char* key;
    } cases[] = {{kStrList, 128, "STR# 128"}, {kText, 0, "TEXT 0"}, {kText, -4096, "TEXT -4096"}};
    for (const auto& c : cases)
        EXPECT_EQ(preferences->MakeHandleKey(c.type, c.id), c.key);
}

TEST_F(Preferences, FileModeCreatesAMissingFileWithItsCodesAndDefaults)
{
    TTestPreferences* preferences = MakeFileMode();
    // The test only means something if there is no file yet, since it is the read that has to
    // create it.
    ASSERT_FALSE(std::filesystem::exists(DataPath()));
    preferences->ReadPreferences();
    EXPECT_TRUE(preferences->fFileCreated);
    EXPECT_EQ(preferences->fDefaultsWritten, 1);
    // The fields come back from the file just written, so this checks the defaults' way out and in
    // again.
    EXPECT_TRUE(SameFields(preferences->fRead, preferences->fDefaults)) << preferences->fRead.text;
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(DataPath(), spec), 0);
    files::FInfo info;
    ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
    EXPECT_EQ(info.type, kPrefsType);
    EXPECT_EQ(info.creator, kPreferencesCreator);
    // Short, long, Boolean, char, 256-byte text, in machine order.
    EXPECT_EQ(std::filesystem::file_size(DataPath()), 2u + 4 + 2 + 2 + 256);
    // Both forks are closed again after a read, which leaves the file free for the next object.
    EXPECT_EQ(preferences->fDataRef, kClosedFork);
    EXPECT_EQ(preferences->fResourceRef, kClosedFork);

    // Written again and read by another object, the handle included: a first
    // write of a type and id is stored too.
    preferences->fToWrite = kNewFields;
    EXPECT_TRUE(preferences->WritePreferences());
    TTestPreferences* reader = MakeFileMode();
    reader->ReadPreferences();
    EXPECT_FALSE(reader->fFileCreated);
    EXPECT_TRUE(SameFields(reader->fRead, kNewFields)) << reader->fRead.text;
    ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
    EXPECT_EQ(info.type, kPrefsType);
    // File mode has no keys to ask for, even when the value of that name has just been read.
    EXPECT_FALSE(reader->HasKey("short"));
}

TEST_F(Preferences, FileModeReadsDefaultsPastTheEndAndRefusesWritesOutsideAWrite)
{
    TTestPreferences* preferences = MakeFileMode(false);
    // With the defaults emptied, a -1 or "none" read below can only be a getter's fallback.
    preferences->fDefaults = {};
    preferences->fDefaults.handleBytes = "";
    // A file holding only a short: the later fields read as their defaults.
    std::filesystem::create_directories(fFolder / "zentavo");
    const int16_t onlyShort = 99;
    std::ofstream(DataPath(), std::ios::binary).write(reinterpret_cast<const char*>(&onlyShort), 2);
    preferences->ReadPreferences();
    EXPECT_EQ(preferences->fRead.shortValue, 99);
    EXPECT_EQ(preferences->fRead.longValue, -1);
    EXPECT_EQ(preferences->fRead.text, "none");
    EXPECT_EQ(preferences->fRead.handleBytes, "(none)");

    // Not open: a set is refused (-51); open for reading: refused (-61).
    try {
        // If nothing is raised, ADD_FAILURE marks the test as failed; it does not throw itself, so
        // the catch sees only the setter's failure.
        preferences->SetLong(1, "long");
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -51);
    }
    preferences->OpenFile(1);
    try {
        preferences->SetLong(1, "long");
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -61);
    }
    // The test opened the file by hand, so it has to close it as well.
    preferences->CloseFile();
}

TEST_F(Preferences, FileModeReadFailuresCarryTheReadMessage)
{
    TTestPreferences* preferences = MakeFileMode();
    // A link to itself where the file should be: the file system's error,
    // marked.
    std::filesystem::create_directories(fFolder / "zentavo");
    // The target is the link's own name, so following it never ends and the system gives up with
    // an error.
    std::filesystem::create_symlink("Zentavo Einstellungen", DataPath());
    try {
        preferences->ReadPreferences();
        ADD_FAILURE() << "no failure";
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // Failures from -84 to -33 count as the file system's and get the read message. The -199
        // further down lies outside that range and keeps the message 0.
        EXPECT_LE(failure.error, -33);
        EXPECT_GE(failure.error, -84);
        EXPECT_EQ(failure.message, kPreferencesReadMessage);
    }
    EXPECT_EQ(preferences->fDataRef, kClosedFork);

    // A damaged resource fork is no file-system error: raised unchanged.
    std::filesystem::remove(DataPath());
    // The first read creates a proper file, so that only the resource fork is damaged afterwards.
    TTestPreferences* other = MakeFileMode();
    other->ReadPreferences();
    files::FSSpec spec{};
    files::MakeFSSpec(DataPath(), spec);
    ASSERT_EQ(files::FSpWriteResourceFork(spec, "ZRSF garbage"), 0);
    try {
        other->ReadPreferences();
        ADD_FAILURE() << "no failure";
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        EXPECT_EQ(failure.error, -199);
        EXPECT_EQ(failure.message, 0);
    }
}

TEST_F(Preferences, AFailedWriteKeepsTheOldFile)
{
    TTestPreferences* preferences = MakeFileMode();
    preferences->ReadPreferences();
    const std::string before = ReadWhole(DataPath());
    preferences->fToWrite = kNewFields;
    // The first step of the write fails with a full disk, which arrives as -34. The old file has
    // to be untouched, byte for byte.
    filetest::StepStopper stopper(DataPath(), 1, filetest::StepStopper::Action::kFail, ENOSPC);
    try {
        preferences->WritePreferences();
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -34);
    }
    EXPECT_EQ(ReadWhole(DataPath()), before);
}

// A writer killed at each step of its write leaves the old file or the new
// one, whole, in both modes.
TEST_F(Preferences, AWriterKilledAtAnyStepLeavesTheOldOrTheNewFile)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "key mode" : "file mode");
        TTestPreferences* first = keyed ? MakeKeyed() : MakeFileMode();
        // The old file holds the defaults and the new one kNewFields, so the two can be told
        // apart.
        first->fToWrite = first->fDefaults;
        if (keyed)
            first->WriteFields();
        first->WritePreferences();
        const std::string path = keyed ? KeyedPath() : DataPath();
        const std::string oldContents = ReadWhole(path);

        // Each call makes a new writer, so no run starts with what an earlier one left in memory.
        const auto write = [&] {
            TTestPreferences* writer = keyed ? MakeKeyed() : MakeFileMode();
            writer->fToWrite = kNewFields;
            if (keyed)
                writer->WriteFields();
            writer->WritePreferences();
        };
        int steps = 0;
        {
            // Counted on a real write; the old contents are put back after it.
            const std::string saved = ReadWhole(path);
            // The counter ends with this block, so the later writes are not counted.
            filetest::StepStopper counter(path);
            write();
            steps = counter.Count();
            std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
        }
        // One undisturbed write shows what the new file looks like. The old contents are put back
        // before the result is returned.
        const std::string newContents = [&] {
            write();
            const std::string contents = ReadWhole(path);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << oldContents;
            return contents;
        }();
        // Too few steps would mean that the stopper missed the write, and equal contents would let
        // the check in the loop pass whatever happened.
        ASSERT_GE(steps, 4);
        ASSERT_NE(newContents, oldContents);
        // The steps count from 1. The old contents go back after each kill, so each run starts
        // from the same file.
        for (int k = 1; k <= steps; ++k) {
            ASSERT_TRUE(filetest::KilledAtStep(path, k, write));
            const std::string now = ReadWhole(path);
            EXPECT_TRUE(now == oldContents || now == newContents) << "killed at step " << k;
            std::ofstream(path, std::ios::binary | std::ios::trunc) << oldContents;
        }
    }
}

} // namespace
