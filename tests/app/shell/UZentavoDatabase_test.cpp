// The program's database object: the version check, a new database's
// contents, the login's order of steps, close, the resource blocks and the
// encryption with the database key.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShellTestDatabase.h"
#include "UKeyedDatabases.h"
#include "UToolbarWindow.h"
#include "ui/Alerts.h"

using namespace shelltest;

namespace {

// Adds nothing to ShellTest; the class gives these tests their suite name, and each TEST_F gets a
// new instance. The tests below work on its fDatabase and on fNeighbours, whose calls list records
// in order what the database asks of the units around it.
class ZentavoDatabase : public ShellTest {};

// The version a new database is given and a converted one ends up with; the refusals show it as
// "8.0.2".
constexpr int32_t kThisVersion = 0x08028000;

} // namespace

TEST_F(ZentavoDatabase, VersionCheck)
{
    struct Case {
        const char* what;
        bool hasBlock;
        int32_t stored;
        int32_t message;   // 0: opens
        const char* call;  // the conversion called, or nullptr
        const char* versionText; // ^1; nullptr: not checked
        // The text of ^3: this version's number when the stored one is missing or older, empty
        // when it is newer. It is not read for the cases that open.
        const char* third;
    };
    const Case cases[] = {
        {"no block", false, 0, kNoVersionMessage, nullptr, "", "8.0.2"},
        {"zero", true, 0, kNoVersionMessage, nullptr, "", "8.0.2"},
        {"8.0", true, 0x08008000, 0, "ConvertFrom800", nullptr, nullptr},
        {"8.0.1", true, 0x08018000, 0, "ConvertFrom801", nullptr, nullptr},
        {"this version", true, kThisVersion, 0, nullptr, nullptr, nullptr},
        {"7.5", true, 0x07508000, kOlderVersionMessage, nullptr, "7.5", "8.0.2"},
        {"negative", true, -5, kOlderVersionMessage, nullptr, nullptr, "8.0.2"},
        {"between", true, 0x08010000, kNewerVersionMessage, nullptr, "8.0.1u0", ""},
        {"newer", true, 0x08108000, kNewerVersionMessage, nullptr, "8.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index in the table makes the name, v0.zdb to v8.zdb, so that no case meets another's
        // file and ^0 can be compared with it below.
        Create(std::string("v") + std::to_string(&c - cases) + ".zdb");
        // Create has already stored this version, so a case has to overwrite the block or remove
        // it.
        if (c.hasBlock)
            fDatabase->WriteStoredVersion(c.stored);
        else
            fDatabase->DeleteFileResource(kVersBlock, 1);
        // Texts left by the previous case could otherwise pass for those of this one.
        ui::ParamText("", "", "", "");
        // The error is -1 whether the database opens or is refused; the message and fDatabase tell
        // the two apart.
        const TMAException failure = Reopen("", "");
        if (c.message == 0) {
            EXPECT_EQ(failure.error, -1);
            ASSERT_TRUE(fDatabase);
            EXPECT_EQ(fDatabase->ReadStoredVersion(), kThisVersion) << "converted once";
            if (c.call != nullptr)
                EXPECT_TRUE(fNeighbours.Called(c.call));
            // The conversion that must not run: ConvertFrom801 for an 8.0 database, which is
            // brought up to this version in one step, and ConvertFrom800 for the other cases that
            // open.
            EXPECT_FALSE(fNeighbours.Called(c.call && std::string(c.call) == "ConvertFrom800" ? "ConvertFrom801"
                                                                                              : "ConvertFrom800"));
        } else {
            EXPECT_EQ(failure.error, -1);
            EXPECT_EQ(failure.message, c.message);
            EXPECT_FALSE(fDatabase);
            EXPECT_EQ(ui::GetParamText(0), std::string("v") + std::to_string(&c - cases) + ".zdb");
            if (c.versionText != nullptr) // a negative number is no version to show
                EXPECT_EQ(ui::GetParamText(1), c.versionText);
            EXPECT_EQ(ui::GetParamText(2), "8.0.2");
            EXPECT_EQ(ui::GetParamText(3), c.third);
            // LoadMessengers is the first call when an existing database opens, and a new one does
            // not make it, so its absence shows that the login never began.
            EXPECT_FALSE(fNeighbours.Called("LoadMessengers")) << "no login after a refused version";
        }
    }
}

TEST_F(ZentavoDatabase, AnOldDatabaseOpenedReadOnlyIsLeftAsItIs)
{
    Create();
    fDatabase->WriteStoredVersion(0x08018000);
    ASSERT_EQ(Reopen("", "", kOpenReadOnly).error, -1);
    EXPECT_FALSE(fNeighbours.Called("ConvertFrom801"));
    EXPECT_EQ(fDatabase->ReadStoredVersion(), 0x08018000);
}

TEST_F(ZentavoDatabase, BlockWritesAddAMissingBlock)
{
    Create();
    // Each block is deleted first, reads as 0 while it is missing, and must come back with the
    // value written.
    for (uint32_t type : {kVersBlock, kRecalcBlock}) {
        fDatabase->DeleteFileResource(type, 1);
        EXPECT_EQ(fDatabase->ReadStoredVersion() * 0 + (type == kVersBlock ? fDatabase->ReadStoredVersion()
                                                                            : fDatabase->ReadRecalcMark()),
                  0);
        if (type == kVersBlock)
            fDatabase->WriteStoredVersion(0x12345678);
        else
            fDatabase->WriteRecalcMark(7);
        EXPECT_EQ(type == kVersBlock ? fDatabase->ReadStoredVersion() : fDatabase->ReadRecalcMark(),
                  type == kVersBlock ? 0x12345678 : 7);
    }
    // Stored little-endian, four bytes.
    uint8_t bytes[4] = {};
    // The version block still holds 0x12345678, because the second round of the loop wrote the
    // other block. Its low byte 0x78 therefore comes first and 0x12 last.
    fDatabase->ReadFileResource(kVersBlock, 1, 4, bytes);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[3], 0x12);
}

TEST_F(ZentavoDatabase, ANewDatabaseHasItsUserViewsAndMarks)
{
    Create();
    EXPECT_EQ(UserCount(), 1);
    ASSERT_NE(LoggedInUser(), nullptr);
    EXPECT_TRUE(LoggedInUser()->IsAdministrator());
    EXPECT_TRUE(LoggedInUser()->fKeychain);
    EXPECT_EQ(LoggedInUser()->GetName(), DefaultUserName());
    EXPECT_EQ(fDatabase->ReadStoredVersion(), kThisVersion);
    EXPECT_EQ(fDatabase->ReadRecalcMark(), 1);
    // The whole list is compared, so an extra call fails as well as a missing or misplaced one.
    // Unlike the reopening further down, a new database creates two default views and ends with an
    // alert, and neither recalculates nor restores windows.
    const std::vector<std::string> expected{
        "CreateDefaultSicht 2952 1", "CreateDefaultSicht 2953 2", "OpenMainWindow", "FillPurposeMenu",
        "LoadStandardVordrucke",     "ShowUserName Verwalter",    "LoadCurrencies", "ImportBankCodes",
        "Alert 2056"};
    EXPECT_EQ(fNeighbours.calls, expected);
}

TEST_F(ZentavoDatabase, ADatabaseForTheXMLImportStoresNoUser)
{
    // Created for this command, the database has a logged-in user with ID 1 who is not among the
    // stored ones, and the calls for windows, menu and user name are left out.
    Create("Import.zdb", kXMLImportCommand);
    EXPECT_EQ(UserCount(), 0);
    ASSERT_NE(LoggedInUser(), nullptr);
    EXPECT_EQ(LoggedInUser()->GetID(), 1);
    EXPECT_EQ(fDatabase->ReadStoredVersion(), kThisVersion);
    const std::vector<std::string> expected{"LoadCurrencies", "LoadStandardVordrucke"};
    EXPECT_EQ(fNeighbours.calls, expected);
}

TEST_F(ZentavoDatabase, TheLoginRunsItsStepsInOrder)
{
    // Where the opened-database hook writes its call.
    static std::vector<std::string>* hookCalls = nullptr;
    // The lambda captures nothing and reaches the list through this static pointer, which is set
    // on each run because every test has its own fixture.
    hookCalls = &fNeighbours.calls;
    const DatabaseOpenedHook before = SetDatabaseOpenedHook([] { hookCalls->push_back("DatabaseOpened"); });
    Create();
    EXPECT_EQ(std::count(fNeighbours.calls.begin(), fNeighbours.calls.end(), "DatabaseOpened"), 0)
        << "a new database has no bank accesses to open the kernel for";
    ASSERT_EQ(Reopen("", "").error, -1);
    // The earlier hook goes back in because hookCalls points into this fixture, which ends with
    // the test.
    SetDatabaseOpenedHook(before);
    // The bank's session opens last, once the database's windows are back.
    const std::vector<std::string> expected{
        "LoadMessengers", "RecalcEntries", "RecalcBalances", "OpenMainWindow",     "FillPurposeMenu",
        "LoadStandardVordrucke", "ShowUserName Verwalter", "LoadCurrencies", "ImportBankCodes",
        "ReopenSavedWindows", "CheckOwnAccounts", "DatabaseOpened"};
    EXPECT_EQ(fNeighbours.calls, expected);
}

TEST_F(ZentavoDatabase, CloseEmptiesTheRegisterAndTheBankDataText)
{
    Create();
    // While it is open, the windows keep their places in it for the user.
    EXPECT_NE(GetWindowPositionDatabase(), nullptr);
    EXPECT_EQ(CurrentUserID(), LoggedInUser()->GetID());
    // Drops the calls made by Create, so that the list below holds those of the close alone.
    fNeighbours.calls.clear();
    fDatabase->CloseDatabase();
    EXPECT_EQ(GetWindowPositionDatabase(), nullptr);
    EXPECT_EQ(CurrentUserID(), 0);
    EXPECT_EQ(LoggedInUser(), nullptr);
    // Both the register of entities in use and its list of new records must be empty, or a record
    // would outlive the database it came from.
    EXPECT_EQ(gUsedEntities->GetSize(), 0);
    EXPECT_EQ(gUsedEntities->fNewRecords->GetSize(), 0);
    const std::vector<std::string> expected{"CloseRetrievalDocument", "SaveOpenWindows", "WriteMemoItem",
                                            "ResetMessengers", "ReleaseCurrencies", "BankDataVersion ''"};
    EXPECT_EQ(fNeighbours.calls, expected);
}

// The quit remembers the windows before it closes them; the close that
// follows keeps those records instead of describing the windows left, and
// the next database's close remembers its windows again.
TEST_F(ZentavoDatabase, WindowsSavedAheadOfTheCloseAreSavedOnce)
{
    Create();
    fNeighbours.calls.clear();
    fDatabase->SaveOpenWindowsAhead();
    fDatabase->SaveOpenWindowsAhead();
    fDatabase->CloseDatabase();
    EXPECT_EQ(std::count(fNeighbours.calls.begin(), fNeighbours.calls.end(), "SaveOpenWindows"), 1);
    // An ordinary close begins with CloseRetrievalDocument; SaveOpenWindows in front shows that it
    // ran before the close and was not merely moved within it.
    EXPECT_EQ(fNeighbours.calls.front(), "SaveOpenWindows") << "saved ahead of the close";
    EXPECT_EQ(std::count(fNeighbours.calls.begin(), fNeighbours.calls.end(), "WriteMemoItem"), 1);

    // Having saved ahead must not carry over to the next database, whose close has to save its
    // windows itself.
    ASSERT_EQ(Reopen("", "").error, -1);
    fNeighbours.calls.clear();
    fDatabase->CloseDatabase();
    EXPECT_EQ(std::count(fNeighbours.calls.begin(), fNeighbours.calls.end(), "SaveOpenWindows"), 1);
}

TEST_F(ZentavoDatabase, ProtectedDataDecryptWithTheDatabaseKey)
{
    Create();
    const std::string plain = "IBAN DE02120300000000202051";
    uint8_t cipher[64] = {};
    // Goes in as the room in the buffer and comes back as the length needed or written. The 27
    // bytes of text fill up to the next multiple of the 8-byte block, 32.
    int32_t length = 8;
    // Too small: the kernel's code, mapped, and the length needed.
    EXPECT_NE(fDatabase->EncryptData(plain.data(), int32_t(plain.size()), length, cipher), 0);
    EXPECT_EQ(length, 32);
    length = sizeof cipher;
    ASSERT_EQ(fDatabase->EncryptData(plain.data(), int32_t(plain.size()), length, cipher), 0);
    ASSERT_EQ(length, 32);
    // Decrypting with openssl checks cipher, mode and key independently of DecryptBlock, which
    // could share a mistake with EncryptData.
    const DatabaseKey key = fDatabase->CurrentDatabaseKey();
    const std::string path = fFolder.File("cipher");
    testfiles::WriteFile(path, testfiles::Bytes(cipher, cipher + length));
    // The padding is count-byte padding: the last byte counts the added
    // bytes (five here), the others are not fixed.
    const std::string out = OutputOf("/usr/bin/openssl enc -d -des-ede-cbc -nopad -iv 0000000000000000 -K " +
                                     Hex(key.data(), key.size()) + " -in '" + path + "'");
    // With -nopad openssl leaves the padding in, so all 32 bytes come out and the count at the end
    // can be read.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out.substr(0, plain.size()), plain);
    EXPECT_EQ(out.back(), 5);
    uint8_t back[64] = {};
    int32_t produced = 0;
    // DecryptBlock takes the padding off again: produced has to be 27, or the comparison with the
    // text fails.
    ASSERT_EQ(fDatabase->DecryptBlock(cipher, length, back, sizeof back, produced), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size_t(produced)), plain);
}

TEST_F(ZentavoDatabase, VersionNumbersAsText)
{
    struct Case {
        int32_t number;
        const char* text;
    };
    // The digits are read as hexadecimal: 0x10216003 is 10, then 2, then 1, the stage 0x60 for "b"
    // and the number 3, giving "10.2.1b3". A last digit of 0 in the version is left out, as in
    // "8.0", and so is the stage 0x80.
    for (const Case& c : {Case{0, ""}, Case{0x08028000, "8.0.2"}, Case{0x08018000, "8.0.1"}, Case{0x08008000, "8.0"},
                          Case{0x10216003, "10.2.1b3"}, Case{0x08002001, "8.0d1"}, Case{0x08004002, "8.0a2"}})
        EXPECT_EQ(VersionNumberToText(c.number), c.text) << std::hex << c.number;
}

TEST_F(ZentavoDatabase, ADatabaseCountsAsKeyedData)
{
    // A database folder of its own under a data folder of its own.
    const std::string data = fFolder.File("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string found;
    // With no remembered path only the folder can make the probe answer, and the folder is still
    // empty.
    SetRememberedDatabasePath("");
    std::filesystem::create_directories(GetDatabaseFolder());
    EXPECT_FALSE(ZentavoKeyedDataProbe(found)) << found;
    // Three bytes that form no database are enough: a file of this name in the folder counts
    // without being opened as one.
    testfiles::WriteFile(GetDatabaseFolder() + "/Haushalt.zdb", testfiles::Bytes{1, 2, 3});
    EXPECT_TRUE(ZentavoKeyedDataProbe(found));
    // Removed so that the next positive answer comes from the remembered path and not from the
    // folder.
    std::filesystem::remove(GetDatabaseFolder() + "/Haushalt.zdb");
    // The remembered database, wherever it lies.
    Create();
    SetRememberedDatabasePath(fPath);
    found.clear();
    EXPECT_TRUE(ZentavoKeyedDataProbe(found));
    // The remembered path and the environment variable outlast the fixture, so both are cleared
    // for the tests that follow.
    SetRememberedDatabasePath("");
    unsetenv("XDG_DATA_HOME");
}
