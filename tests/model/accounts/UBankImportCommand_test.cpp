// The bank list's import and the automatic import, run against the built
// directory file over a real database: both replace the directory whole,
// only the automatic one records the edition, and a cancelled run leaves
// the old directory as it was.
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <string>

#include "../../../fuzz/NullEntityModel.h"
#include "BankTestDatabase.h"
#include "UBankImportCommand.h"

namespace {

using banktest::BankDatabase;
using banktest::ImportText;
using banktest::StoredBanks;

// Two banks the built directory does not have, so their going shows.
const char kOldDirectory[] = "10000001\tAlte Bank\tBerlin\t09\t\r\n"
                             "10000002\tAndere Alte Bank\tBerlin\t00\t\r\n";

// The database side of the base command's delete-all step, as the
// application's model does it: the records of the file go, the list's rows
// with them.
struct DeletingModel : NullEntityModel {
    // The counters tell the two imports apart: the user's import comes through DeleteAllOfFile
    // once, the automatic one never does. The records are really deleted, so the stored banks show
    // the effect.
    int emptied = 0;
    int16_t emptiedFile = 0;
    int rowClears = 0;
    void DeleteAllOfFile(int16_t fileNo) override
    {
        ++emptied;
        emptiedFile = fileNo;
        gCurrentDatabase->DeleteAllRecords(fileNo);
    }
    void RemoveAllRows(TEntityList*) override { ++rowClears; }
};

struct VersionText : BankDirectoryVersionHolder {
    // Tells a holder that was never called from one that was given an empty text.
    int calls = 0;
    std::string text;
    void SetBankDirectoryVersionText(std::string_view t) override
    {
        ++calls;
        text = t;
    }
};

// Cancels once `cancelAfter` blocks have been read (never when negative).
struct CancelAfter {
    int cancelAfter = -1;
    int asked = 0;
    // Asked with cancelAfter 40, it says no 40 times and yes at the 41st question; with 0 it says
    // yes at the first. A negative value ends the test before asked is counted.
    bool operator()() { return cancelAfter >= 0 && asked++ >= cancelAfter; }
};

// The user's import with the file dialog answered by `file`.
class ChosenFileImport : public TBankImportCommand {
public:
    files::FSSpec file{};
    CancelAfter cancel;
    // No indicator, so the import runs without a progress display.
    TIndicatorEvtHandler* NewIndicator() override { return nullptr; }
    bool ChooseFiles() override
    {
        int16_t refNum = 0;
        if (files::FSpOpenDF(file, 1, refNum) != 0)
            return false;
        // The command owns the open file from here on. The tests read fFileRef after DoIt and
        // expect 0, the sign that the command has closed it.
        fFileRef = refNum;
        return true;
    }
    bool ImportCancelled() override { return cancel(); }
};

// The automatic import finding the directory at `file` (status -43 when
// `missing`).
class ShippedFileImport : public TBankAutoImportCommand {
public:
    files::FSSpec file{};
    bool missing = false;
    CancelAfter cancel;
    TIndicatorEvtHandler* NewIndicator() override { return nullptr; }
    // A return of 0 means that spec is filled in; with an error status it is left as it was.
    int16_t LocateDirectory(files::FSSpec& spec) override
    {
        if (missing)
            return -43;
        spec = file;
        return 0;
    }
    bool ImportCancelled() override { return cancel(); }
};

// Gives the error number of the failure that run ends with, or 1 when it ends without one. A
// cancel is a failure with error 0, so 0 cannot stand for "nothing was thrown".
int32_t CaughtError(const std::function<void()>& run)
{
    try {
        run();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 1;
}

class BankImportCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // Both the imports and the comparisons need the built file, so without it there is nothing
        // to test.
        if (std::string(ZENTAVO_BANK_DIRECTORY_FILE).empty())
            GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
        ASSERT_TRUE(fDatabase.Ready());
        ASSERT_EQ(files::MakeFSSpec(ZENTAVO_BANK_DIRECTORY_FILE, fDirectory), 0);
        // The old directory gets an edition of its own, 20200101, so that the tests can tell an
        // edition left alone from one rewritten.
        ASSERT_EQ(ImportText(kOldDirectory, 20200101).stored, 2);
        fOld = StoredBanks();
        // The store's own models come back afterwards: later suites show
        // lists through them.
        fViewsBefore = GetEntityViewModel();
        fRecordsBefore = GetEntityRecordModel();
        // One object serves as both models, so its counters take in what comes through either.
        SetEntityViewModel(&fModel);
        SetEntityRecordModel(&fModel);
        SetBankDirectoryVersionHolder(&fVersionText);
    }
    void TearDown() override
    {
        // The holder and the models are members of this fixture and die with it; the globals must
        // not go on pointing at them.
        SetBankDirectoryVersionHolder(nullptr);
        SetEntityRecordModel(fRecordsBefore);
        SetEntityViewModel(fViewsBefore);
    }

    EntityViewModel* fViewsBefore = nullptr;
    EntityRecordModel* fRecordsBefore = nullptr;
    BankDatabase fDatabase;
    files::FSSpec fDirectory{};
    std::map<int32_t, std::string> fOld;
    DeletingModel fModel;
    VersionText fVersionText;
};

TEST_F(BankImportCommands, TheUsersImportReplacesTheDirectoryThroughTheDeleteAllStep)
{
    auto* command = new ChosenFileImport();
    command->IBankImportCommand(kBankImportListCommand, nullptr, nullptr, nullptr);
    command->file = fDirectory;
    command->DoIt();
    // Copied out because the command, and its result with it, is gone after Free.
    const TBankImportResult result = command->fResult;
    EXPECT_EQ(command->fFileRef, 0) << "the file is closed";
    command->Free();

    EXPECT_EQ(fModel.emptied, 1);
    EXPECT_EQ(fModel.emptiedFile, kBankFile);
    EXPECT_TRUE(result.refused.empty());
    // A floor well above the two old banks, so a nearly empty import does not pass.
    ASSERT_GT(result.stored, 1000);
    const auto now = StoredBanks();
    EXPECT_EQ(int32_t(now.size()), result.stored);
    EXPECT_EQ(now.count(10000001), 0u) << "the old banks are gone";
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20200101u) << "a chosen file has no edition";
    EXPECT_EQ(fVersionText.calls, 0);
}

TEST_F(BankImportCommands, TheAutomaticImportRecordsTheEditionAndDeletesTheFileAtOnce)
{
    // Read directly from the file, as the measure for what the command records.
    const TBankDirectoryVersion edition = ReadBankDirectoryVersion(fDirectory);
    auto* command = new ShippedFileImport();
    command->IBankAutoImportCommand(nullptr);
    command->file = fDirectory;
    EXPECT_EQ(command->GetCommandName(), "Banken importieren...");
    command->DoIt();
    const TBankImportResult result = command->fResult;
    EXPECT_EQ(command->fFileRef, 0) << "the file is closed";
    command->Free();

    EXPECT_EQ(fModel.emptied, 0) << "no delete-all step of the base command";
    ASSERT_GT(result.stored, 1000);
    const auto now = StoredBanks();
    EXPECT_EQ(int32_t(now.size()), result.stored);
    EXPECT_EQ(now.count(10000001), 0u) << "the old banks are gone";
    // A directory built without an edition gives number 0. The import then keeps the old edition
    // and does not call the holder.
    if (edition.number == 0) {
        EXPECT_EQ(ImportedBankDirectoryVersion(), 20200101u);
        EXPECT_EQ(fVersionText.calls, 0);
    } else {
        EXPECT_EQ(ImportedBankDirectoryVersion(), edition.number);
        EXPECT_EQ(fVersionText.calls, 1);
        EXPECT_EQ(fVersionText.text, edition.text);
        EXPECT_FALSE(edition.text.empty());
    }
}

TEST_F(BankImportCommands, AnAutomaticImportWithoutTheDirectoryAsksForTheFile)
{
    // Without an application there is no file dialog: nothing is chosen,
    // and nothing changes.
    auto* command = new ShippedFileImport();
    command->IBankAutoImportCommand(nullptr);
    // The status -43 sends the command on to its file choice, which ShippedFileImport leaves as
    // inherited.
    command->missing = true;
    command->DoIt();
    command->Free();
    EXPECT_EQ(StoredBanks(), fOld);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20200101u);
    EXPECT_EQ(fVersionText.calls, 0);
}

TEST_F(BankImportCommands, ACancelledImportLeavesTheOldDirectoryWhole)
{
    struct Case {
        const char* name;
        bool automatic;
        int cancelAfter;
    };
    // Cancelled at once, no new bank has been read. Cancelled after 40 blocks, the old banks are
    // deleted and some new ones stored, so finding fOld again shows that the whole run was undone
    // as one.
    const Case cases[] = {
        {"user, before the first block", false, 0},
        {"user, after the delete-all step and some banks", false, 40},
        {"automatic, before the first block", true, 0},
        {"automatic, after some banks", true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start with values the checks below refuse, so a branch that failed to set them
        // would show.
        int32_t error = 1;
        int16_t fileRef = -1;
        if (c.automatic) {
            auto* command = new ShippedFileImport();
            command->IBankAutoImportCommand(nullptr);
            command->file = fDirectory;
            command->cancel.cancelAfter = c.cancelAfter;
            error = CaughtError([command] { command->DoIt(); });
            // Read after the failure has passed through DoIt: the file has to be closed on this
            // way out as well.
            fileRef = command->fFileRef;
            command->Free();
        } else {
            auto* command = new ChosenFileImport();
            command->IBankImportCommand(kBankImportListCommand, nullptr, nullptr, nullptr);
            command->file = fDirectory;
            command->cancel.cancelAfter = c.cancelAfter;
            error = CaughtError([command] { command->DoIt(); });
            fileRef = command->fFileRef;
            command->Free();
        }
        EXPECT_EQ(error, 0) << "the cancel failure, without an alert";
        EXPECT_EQ(fileRef, 0) << "the file is closed";
        EXPECT_EQ(StoredBanks(), fOld);
        EXPECT_EQ(ImportedBankDirectoryVersion(), 20200101u);
        EXPECT_EQ(fVersionText.calls, 0);
    }
    // The model counts over all four rows: one delete-all for each of the two user imports, none
    // for the automatic ones. The row cancelled before its first block is included, so the step
    // comes before the reading.
    EXPECT_EQ(fModel.emptied, 2) << "each user's import ran its delete-all step inside the import";
}

} // namespace
