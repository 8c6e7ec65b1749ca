// What the output handler finds of a bank access: the own account and the
// logged-in user of an access, and the protocol files of the kernel below
// the user's documents (folders made private, names that would leave their
// folder refused, a folder that cannot be written); and the session that
// the database's open path starts when the database has bank accesses; a
// new server address the user takes over reaches the access's accounts and
// their bank-access records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "BridgeDialogSteps.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UHBCIOutputHandler.h"
#include "UKontoMessenger.h"
#include "UPassword.h"
#include "URecordTextFields.h"
#include "UZugangRecord.h"
#include "UnprivilegedRun.h"
#include "resources/ResourceManager.h"

namespace bridge_access_test {

namespace fs = std::filesystem;
using bridgetest::TListedAccounts;
using bridgetest::TLoggedInUser;

// Checks the output handler and its protocol paths in surroundings that each test builds for
// itself: scratch folders, listed accounts and bank-access records held in memory. Every test
// opens the application's resources first through this class, which closes them when the test
// ends. The access tests put their own objects into globals such as gKontoMessenger and
// gCurrentDatabase, call the handler, then free it and restore the globals before releasing the
// accounts. Those objects are locals or deleted by the test, so the globals must not keep pointing
// at them.
class OpenResources {
public:
    OpenResources() : fFile(res::OpenResFile(zentavo_test_paths::AppResourceFile())) {}
    ~OpenResources()
    {
        if (fFile > 0)
            res::CloseResFile(fFile);
    }
    // Greater than 0 when the file is open. A constructor cannot use the fatal assertions, so each
    // test checks this value itself before going on.
    int16_t fFile;
};

// A scratch folder of the test's own, removed afterwards.
class ScratchFolder {
public:
    // The process id keeps test runs at the same time apart. An earlier process may have had the
    // same id, so anything left under that name is removed before the folder is made.
    explicit ScratchFolder(const std::string& name)
        : fPath(fs::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        fs::remove_all(fPath);
        fs::create_directories(fPath);
    }
    ~ScratchFolder() { fs::remove_all(fPath); }
    fs::path fPath;
};

// Gives the nine permission bits only. A path that cannot be examined gives 0, so a missing folder
// fails a comparison with 0700 instead of passing unnoticed.
mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(ProtocolFiles, TheFileLiesInTheAccessFolderAndTheRunsFolder)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    ScratchFolder scratch("protocol-files");
    const fs::path product = scratch.fPath / "Zentavo";
    // The name of the run's folder is a date and time in local time, so the zone is fixed to make
    // the expected name the same on every machine; tzset makes the C library take over the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();

    std::string path;
    // A time of 0 means no folder for the run: the file lies directly in the folder of the access.
    ASSERT_EQ(MakeProtocolFilePath(product.string(), "12030000 kennung", 0, "Dialog.txt", path), 0);
    EXPECT_EQ(fs::path(path), product / "Bankprotokolle" / "12030000 kennung" / "Dialog.txt");
    EXPECT_FALSE(fs::exists(path)) << "only the folders are made";
    // Both levels below the product folder must be private, not only the innermost one.
    for (const fs::path& folder : {product / "Bankprotokolle", product / "Bankprotokolle" / "12030000 kennung"})
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;

    // 1700000000 is 2023-11-14 22:13:20 UTC.
    ASSERT_EQ(MakeProtocolFilePath(product.string(), "DE02120300000000202051", 1700000000, "Dialog.txt", path), 0);
    EXPECT_EQ(fs::path(path),
              product / "Bankprotokolle" / "DE02120300000000202051" / "2023-11-14 22-13-20" / "Dialog.txt");
    EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
}

TEST(ProtocolFiles, ANameThatWouldLeaveItsFolderIsRefused)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    ScratchFolder scratch("protocol-names");
    const fs::path product = scratch.fPath / "Zentavo";
    // Each case spoils either the access folder's name or the file name. The one with a zero byte
    // gives its length of 3 explicitly, because a plain literal would end at the zero and become
    // the valid name "a".
    const struct {
        const char* name;
        std::string access;
        std::string file;
    } cases[] = {
        {"a file name with a folder", "12030000 kennung", "../../Dialog.txt"},
        {"a file name of a folder", "12030000 kennung", ".."},
        {"no file name", "12030000 kennung", ""},
        {"a user id with a folder", "12030000 ../../x", "Dialog.txt"},
        {"a user id that is the parent", "..", "Dialog.txt"},
        {"a file name with a zero", "12030000 kennung", std::string("a\0b", 3)},
        {"a path longer than the kernel's buffer", "12030000 kennung", std::string(1100, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so that the check below shows that a refusal leaves the caller's path untouched.
        std::string path = "unchanged";
        EXPECT_EQ(MakeProtocolFilePath(product.string(), c.access, 0, c.file, path), -50);
        EXPECT_EQ(path, "unchanged");
    }
    EXPECT_FALSE(fs::exists(scratch.fPath / "x"));
}

TEST(ProtocolFiles, AFolderThatCannotBeWrittenAnswersMinus44)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    ScratchFolder scratch("protocol-locked");
    const fs::path product = scratch.fPath / "Zentavo";
    fs::create_directories(product / "Bankprotokolle");
    // Group and others may pass through the scratch folder but not list it, so another user can
    // still reach the product folder below.
    fs::permissions(scratch.fPath, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // Without the write permission no access folder can be created inside, while the folder itself
    // still exists and can be entered.
    fs::permissions(product / "Bankprotokolle", fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser is not held back by permission bits, so the call has to run without privileges
    // for the refusal to occur. Its result comes back as text.
    const std::string report = testfolders::RunUnprivileged(scratch.fPath, [&] {
        std::string path;
        return std::to_string(MakeProtocolFilePath(product.string(), "12030000 kennung", 0, "Dialog.txt", path));
    });
    EXPECT_EQ(report, "-44");
}

TEST(ProtocolFiles, TheKernelsProtocolFileGoesToTheDocumentsWithoutADialog)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    ScratchFolder scratch("protocol-home");
    const char* home = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after HOME is set.
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", scratch.fPath.c_str(), 1);
    // The user's configuration can name another documents folder, so it is pointed into the
    // scratch folder along with HOME.
    setenv("XDG_CONFIG_HOME", (scratch.fPath / "config").c_str(), 1);
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    ASSERT_NE(handler, nullptr);
    handler->InitHBCIOutputHandler();
    std::string path;
    // Starts as true so that the check for false shows that PutFile has set it.
    bool replacing = true;
    const int32_t result = handler->PutFile("12030000", "kennung", "Dialog.txt", path, false, replacing, 3, "", 0);
    handler->Free();
    // The environment is put back before the assertion on the result, as that assertion leaves the
    // test when it fails.
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(result, 0);
    EXPECT_FALSE(replacing);
    // The bank code and the user id, passed separately, are joined with a space to name the access
    // folder.
    EXPECT_EQ(fs::path(path),
              scratch.fPath / "Documents" / "Zentavo" / "Bankprotokolle" / "12030000 kennung" / "Dialog.txt");
}

// Makes an account that carries only what identifies an access, the bank code and the user id. The
// caller has to give it back with ReleaseEntity.
TEigenkonto* NewAccess(int32_t blz, const std::string& userID)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->fZugangBLZ = blz;
    account->fBenutzerkennung = userID;
    return account;
}

TEST(KontoForZugang, TheFirstAccountOfTheAccessComesWithTheLoggedInUser)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    // The register of uses, which Retain and Release keep.
    entitytest::StartEntityUnit();
    TListedAccounts list;
    // The first account shares only the bank code and the last two are equal in both values, so
    // finding index 1 shows that both values are compared and that the first match wins.
    list.fAccounts = {NewAccess(37040044, "hans"), NewAccess(37040044, "erika"), NewAccess(37040044, "erika")};
    TLoggedInUser neighbours;
    neighbours.fUser = NewAccess(0, "");
    EigenkontoNeighbours* neighboursBefore = GetEigenkontoNeighbours();
    SetEigenkontoNeighbours(&neighbours);
    TKontoMessenger* before = gKontoMessenger;
    gKontoMessenger = &list;
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();

    TEntity* user = nullptr;
    TEigenkonto* account = nullptr;
    EXPECT_EQ(handler->FindKontoForZugang(37040044, "erika", user, account), 0);
    EXPECT_EQ(account, list.fAccounts[1]);
    EXPECT_EQ(user, neighbours.fUser);
    // The handler hands out both objects with a use of their own. These releases give those back;
    // the ones at the end of the test give back the uses from NewAccess.
    ReleaseEntity(account);
    ReleaseEntity(user);

    struct Case {
        int32_t blz;
        const char* userID;
    };
    // Three near misses: a user id that is only the beginning of "erika", the right user at
    // another bank, and an empty user id.
    for (const Case& c : {Case{37040044, "erik"}, Case{10020500, "erika"}, Case{37040044, ""}}) {
        SCOPED_TRACE(c.userID);
        // Both results start out non-null, so the null checks show that a failed search clears
        // them. Nothing has to be released after it.
        user = neighbours.fUser;
        account = list.fAccounts[0];
        EXPECT_EQ(handler->FindKontoForZugang(c.blz, c.userID, user, account), -32532);
        EXPECT_EQ(user, nullptr);
        EXPECT_EQ(account, nullptr);
    }

    handler->Free();
    gKontoMessenger = before;
    SetEigenkontoNeighbours(neighboursBefore);
    for (TEigenkonto* listed : list.fAccounts)
        ReleaseEntity(listed);
    ReleaseEntity(neighbours.fUser);
}

// The bank-access records (file 42) in memory, found by the leading bytes
// of their key 1 (account id, program user id) as the store finds them.
class TZugangRecordsInMemory : public TCTreeDatabase {
public:
    using Image = std::vector<uint8_t>;
    // Compares only prefixLength bytes from the account id on. A prefix that covers just the
    // account id therefore matches the records of all its program users.
    static bool Matches(const Image& stored, const TKeySpec& key, const void* record)
    {
        return std::memcmp(stored.data() + zugang::kKontoID, static_cast<const uint8_t*>(record) + zugang::kKontoID,
                           static_cast<size_t>(key.prefixLength)) == 0;
    }
    // Any file number other than kZugangFile counts 0.
    int32_t CountMatching(int16_t fileNo, const TKeySpec& key, const void* record) override
    {
        int32_t count = 0;
        for (const Image& stored : fRecords)
            count += fileNo == kZugangFile && Matches(stored, key, record) ? 1 : 0;
        return count;
    }
    // Goes through the records in the order they were added and stops as soon as proc returns
    // false. It passes the stored bytes themselves, not a copy; a rewrite from within proc is
    // possible because it changes bytes in place and never moves the list.
    void SearchGreaterEqual(int16_t fileNo, const TKeySpec& key, int16_t, void* record, bool, RecordProc proc,
                            void* context) override
    {
        for (Image& stored : fRecords)
            if (fileNo == kZugangFile && Matches(stored, key, record) && !proc(stored.data(), key.indexOffset, context))
                return;
    }
    // The target is found by the key inside newRecord; the old record is ignored. Every match is
    // overwritten whole, so the key's prefix must reach far enough to single out one record, and
    // newRecord must have the full record length.
    void RewriteRecord(int16_t fileNo, const TKeySpec& key, void*, const void* newRecord) override
    {
        for (Image& stored : fRecords)
            if (fileNo == kZugangFile && Matches(stored, key, newRecord))
                std::memcpy(stored.data(), newRecord, stored.size());
    }
    void Add(int32_t account, int32_t user, const std::string& address)
    {
        Image record(kZugangRecordLength);
        InitZugangRecord(record.data());
        PutRecordInt32(record.data(), zugang::kKontoID, account);
        PutRecordInt32(record.data(), zugang::kUserID, user);
        // The address is stored scrambled, as the handler expects to read it, and AddressOf reads
        // it back the same way.
        recordtext::PutScrambled(record.data(), zugang::kAdresse, zugang::kLongTextWidth, address);
        fRecords.push_back(record);
    }
    // Returns an empty text when the pair has no record, which cannot be mistaken for either
    // address of the test.
    std::string AddressOf(int32_t account, int32_t user) const
    {
        for (const Image& stored : fRecords)
            if (GetRecordInt32(stored.data(), zugang::kKontoID) == account &&
                GetRecordInt32(stored.data(), zugang::kUserID) == user)
                return recordtext::GetScrambled(stored.data(), zugang::kAdresse, zugang::kLongTextWidth);
        return "";
    }
    // Each image has kZugangRecordLength bytes, the length that RewriteRecord copies.
    std::vector<Image> fRecords;
};

TEST(ServerAddress, TakenOverItReachesEveryAccountOfTheAccessOnly)
{
    OpenResources resources;
    ASSERT_GT(resources.fFile, 0);
    bridgetest::StartBridgeViews();
    InitUPassword();
    ASSERT_TRUE(bridgetest::MakeBridgeApplication());
    entitytest::StartEntityUnit();
    TListedAccounts list;
    list.fAccounts = {NewAccess(37040044, "erika"), NewAccess(37040044, "hans"), NewAccess(37040044, "erika")};
    int32_t id = 11;
    for (TEigenkonto* account : list.fAccounts) {
        account->fZugangAdresse = "https://alt.bank.example/fints";
        // The accounts get the ids 11, 12 and 13 in list order, which ties them to the records
        // added below.
        account->SetID(id++);
    }
    TKontoMessenger* before = gKontoMessenger;
    gKontoMessenger = &list;
    TCTreeDatabase* databaseBefore = gCurrentDatabase;
    auto* database = new TZugangRecordsInMemory();
    gCurrentDatabase = database;
    // Account 11 has records of two program users; 12 is the other access.
    for (const auto& [account, user] : {std::pair{11, 1}, std::pair{11, 2}, std::pair{12, 1}, std::pair{13, 1}})
        database->Add(account, user, "https://alt.bank.example/fints");
    ASSERT_EQ(database->AddressOf(11, 2), "https://alt.bank.example/fints") << "the scrambled field reads back";
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();

    // Length-prefixed strings: 8 followed by eight digits fills nine bytes, and the user id takes
    // 5 and five letters.
    uint8_t bank[9] = {8, '3', '7', '0', '4', '0', '0', '4', '4'};
    uint8_t user[6] = {5, 'e', 'r', 'i', 'k', 'a'};
    const std::string oldText = "https://alt.bank.example/fints", newText = "https://neu.bank.example/fints";
    uint8_t oldAddress[64] = {static_cast<uint8_t>(oldText.size())};
    uint8_t newAddress[64] = {static_cast<uint8_t>(newText.size())};
    // copy writes no terminator and needs none, as the length is already in the first byte. Each
    // address has 30 characters and fits the 64 bytes.
    oldText.copy(reinterpret_cast<char*>(oldAddress + 1), oldText.size());
    newText.copy(reinterpret_cast<char*>(newAddress + 1), newText.size());
    HBCICallbackRecord record{};
    record.kind = kHBCICallbackInternetAddressChanged;
    record.countryCode = 280;
    // The record only points to these arrays, so they must stay alive until the handler has
    // returned.
    record.bankCode = bank;
    record.userID = user;
    // useOld starts as 1, so the 0 checked after the call must have come from the handler.
    record.addressChanged = {oldAddress, newAddress, 1, 1};
    {
        // The scripted step answers the handler's question with OK; the inner block keeps the
        // steps in place just for this one call.
        bridgetest::DialogSteps steps({bridgetest::DialogSteps::Dismiss(ui::FourCC("OK  "))});
        EXPECT_EQ(handler->InternetAddressChanged(record), 0);
    }
    EXPECT_EQ(record.addressChanged.useOld, 0) << "the kernel takes the new address";
    EXPECT_EQ(list.fAccounts[0]->fZugangAdresse, newText);
    EXPECT_EQ(list.fAccounts[1]->fZugangAdresse, oldText) << "another access of the bank";
    EXPECT_EQ(list.fAccounts[2]->fZugangAdresse, newText);
    // Their bank-access records of every program user, read back.
    EXPECT_EQ(database->AddressOf(11, 1), newText);
    EXPECT_EQ(database->AddressOf(11, 2), newText);
    EXPECT_EQ(database->AddressOf(13, 1), newText);
    // Account 12 has the same bank code but belongs to "hans", so its record has to keep the old
    // address just as the account does.
    EXPECT_EQ(database->AddressOf(12, 1), oldText);

    handler->Free();
    // The global is set back before the database is deleted, so it never points at freed memory.
    gCurrentDatabase = databaseBefore;
    delete database;
    gKontoMessenger = before;
    for (TEigenkonto* listed : list.fAccounts)
        ReleaseEntity(listed);
    bridgetest::FreeBridgeApplication();
}

} // namespace bridge_access_test
