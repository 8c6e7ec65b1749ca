/*
 * Replaces the stored bank directory with the banks of a file, either one the user picks or the
 * shipped one, which the automatic command looks for first. DoIt drives both commands: ChooseFiles
 * opens the file behind fFileRef, DirectoryVersion gives its edition, and ReplaceBankDirectoryFrom
 * takes the text block by block through a callback. ChooseFiles has to run before
 * DirectoryVersion, because the automatic command reads its edition while it opens the file.
 */
#include "UBankImportCommand.h"

#include <exception>

#include "UBank.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UToolboxUtilities.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TBankImportCommand, TDeleteAllImportCommand)
MA_DEFINE_CLASS(TBankAutoImportCommand, TBankImportCommand)

namespace {

BankDirectoryVersionHolder* gBankDirectoryVersionHolder = nullptr;

// The column titles of the bank list name the refused field in the log.
constexpr int16_t kBankColumnTitles = 2100;

// Takes the reference by address and zeroes it, so a second call does nothing. Neither 0 nor
// kClosedFork reaches FSClose.
void CloseBankImportFile(int16_t& fileRef)
{
    if (fileRef != 0 && fileRef != kClosedFork)
        files::FSClose(fileRef);
    fileRef = 0;
}

} // namespace

void SetBankDirectoryVersionHolder(BankDirectoryVersionHolder* holder) { gBankDirectoryVersionHolder = holder; }

BankDirectoryVersionHolder* GetBankDirectoryVersionHolder() { return gBankDirectoryVersionHolder; }

// ------------------------------------------------------ the user's import

void TBankImportCommand::IBankImportCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list)
{
    // The banks are made and checked by the directory import, record by
    // record: the base initialiser's prototype, column map and buffer would
    // go unused, so only the command and the settings are set up.
    InitCommand(command, context, view, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fTargetList = list;
    fRecordSeparator = kImportRecordSeparator;
    fFieldSeparator = kImportFieldSeparator;
    fFileType = kImportFileType;
    fBufferSize = kBankImportBlockSize;
    fFileNo = kBankFile;
}

bool TBankImportCommand::ChooseFiles() { return TImportCommand::ChooseFiles(); }

std::function<void()> TBankImportCommand::DeleteAllStep()
{
    // The step captures this, so it may only run while the command exists.
    return [this] { DeleteAll(); };
}

bool TBankImportCommand::ImportCancelled() { return fProgress && fProgress->IsCancelled(); }

std::string TBankImportCommand::GetCommandName() { return {}; }

void TBankImportCommand::ReportRefused(const TBankImportResult& result)
{
    if (result.refused.empty())
        return;
    ShowLogWindow();
    TLogErrorView* log = GetLogView();
    if (!log)
        return;
    for (const TBankImportRefusal& refusal : result.refused) {
        std::string line = res::GetString(kImportFieldErrorString);
        ReplaceSubstring(line, "^1", refusal.text);
        ReplaceSubstring(line, "^2", std::to_string(refusal.record));
        ReplaceSubstring(line, "^3", res::GetIndString(kBankColumnTitles, refusal.field));
        log->AppendText(line, false, true);
    }
}

void TBankImportCommand::DoIt()
{
    fProgress = NewIndicator();
    if (!ChooseFiles())
        return;
    const TBankDirectoryVersion version = DirectoryVersion();
    const auto nextBlock = [this](std::string& block) {
        block.resize(size_t(fBufferSize));
        // count goes in as the room in the block and comes back as the bytes read; the block is
        // then cut to that length. End of file is no failure, since the last read can bring both
        // that status and some bytes. A count of 0 makes the callback return false.
        int32_t count = fBufferSize;
        const int16_t status = files::FSRead(fFileRef, count, block.data());
        block.resize(size_t(std::max(count, 0)));
        if (status != 0 && status != kImportEndOfFile)
            FailOSErr(status);
        return count > 0;
    };
    // The rows follow what is stored also when the import was taken back.
    const auto finish = [this] {
        if (fProgress)
            fProgress->CloseProgressWindow();
        CloseBankImportFile(fFileRef);
        if (fTargetList)
            fTargetList->UpdateViewRowCount();
    };
    try {
        if (fProgress)
            fProgress->ShowProgressWindow();
        fResult = ReplaceBankDirectoryFrom(nextBlock, version.number, DeleteAllStep(),
                                           [this] { return ImportCancelled(); });
    } catch (...) {
        // Runs before the rethrow, so a failed import also closes its window and file.
        finish();
        throw;
    }
    finish();
    // The edition text is handed over only when banks were stored and the file has an edition
    // number. An import that stored nothing keeps the holder's earlier text.
    if (fResult.stored > 0 && version.number != 0)
        if (BankDirectoryVersionHolder* holder = GetBankDirectoryVersionHolder())
            holder->SetBankDirectoryVersionText(version.text);
    ReportRefused(fResult);
}

// ------------------------------------------------- the automatic import

void TBankAutoImportCommand::IBankAutoImportCommand(TEvtHandler* context)
{
    IBankImportCommand(kImportCommand, context, nullptr, nullptr);
}

int16_t TBankAutoImportCommand::LocateDirectory(files::FSSpec& spec) { return LocateBankDirectoryFile(spec); }

bool TBankAutoImportCommand::ChooseFiles()
{
    // Cleared first, so that an edition from an earlier run does not stick to a file the user
    // picks in the fallback below.
    fVersion = {};
    files::FSSpec spec{};
    if (LocateDirectory(spec) != 0)
        return TImportCommand::ChooseFiles();
    int16_t refNum = 0;
    FailOSErr(files::FSpOpenDF(spec, 1, refNum));
    // The previous file is closed only once the new one is open; if opening fails, fFileRef is
    // unchanged.
    CloseBankImportFile(fFileRef);
    fFileRef = refNum;
    fVersion = ReadBankDirectoryVersion(spec);
    return true;
}

void InitUBankImportCommand()
{
    RegisterClassName(TBankImportCommand::ClassRef());
    RegisterClassName(TBankAutoImportCommand::ClassRef());
}
