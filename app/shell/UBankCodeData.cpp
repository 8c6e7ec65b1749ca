/*
 * Finds the shipped bank-code directory, compares its edition with the one imported last, and runs
 * the import into the bank list. AskBankCodeUpdate reads the edition through GetBankCodeVersion
 * and puts the question; ImportBankCodes does the work with a command that looks the file up by
 * itself. Data folder and alert are file-wide state that the two setters replace.
 */
#include "UBankCodeData.h"

#include <exception>

#include "UBank.h"
#include "UBankImportCommand.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UWindow.h"
#include "UZentavoDatabase.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

std::string gDataFolder;

// Without a database or its main window the alert is shown with no parent.
int16_t AlertOverMainWindow(int16_t id)
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    ui::WindowRef parent = database != nullptr && database->fMainWindow != nullptr ? database->fMainWindow->fWindow
                                                                                     : nullptr;
    return ShowAlertWithParamText(id, parent, nullptr);
}

// Never null, because SetBankCodeAlertProc puts the default in place of nil; callers use it
// unchecked.
BankCodeAlertProc gAlert = &AlertOverMainWindow;

// The automatic import of the directory where LocateBankCodeFile finds it.
class TShippedBankCodeImport final : public TBankAutoImportCommand {
public:
    int16_t LocateDirectory(files::FSSpec& spec) override { return LocateBankCodeFile(spec); }
    // Without an application object there is no window to show progress
    // in; the import runs all the same.
    TIndicatorEvtHandler* NewIndicator() override
    {
        return gApplication != nullptr ? TBankAutoImportCommand::NewIndicator() : nullptr;
    }
};

} // namespace

int16_t LocateBankCodeFile(files::FSSpec& spec)
{
    return gDataFolder.empty() ? LocateBankDirectoryFile(spec) : LocateBankDirectoryFileIn(gDataFolder, spec);
}

void SetBankCodeDataFolder(const std::string& folder)
{
    gDataFolder = folder;
}

void SetBankCodeAlertProc(BankCodeAlertProc proc)
{
    gAlert = proc != nullptr ? proc : &AlertOverMainWindow;
}

// The handle is used after its resource file has closed, and the caller disposes of it. Null means
// that the directory or its version file could not be opened.
mm::Handle TZentavoDatabase::GetBankCodeVersion()
{
    files::FSSpec spec{};
    if (LocateBankCodeFile(spec) != 0)
        return nullptr;
    // The current resource file is restored on both ways out, so later resource lookups are not
    // left pointing at the version file.
    const int16_t saved = res::CurResFile();
    const int16_t refNum = res::OpenResFile(files::FSSpecPath(spec) + kBankCodeVersionSuffix);
    if (refNum <= 0) {
        res::UseResFile(saved);
        return nullptr;
    }
    mm::Handle version = GetVersResource(refNum, kBankCodeVersResource);
    res::CloseResFile(refNum);
    res::UseResFile(saved);
    return version;
}

bool TZentavoDatabase::AskBankCodeUpdate()
{
    mm::Handle version = GetBankCodeVersion();
    if (version == nullptr)
        return false;
    bool newer = false;
    try {
        // A resource too short for its number is no edition at all.
        FailNilHandle(mm::GetHandleSize(version) >= 4 ? version : nullptr);
        // An equal edition is not newer: shipped 5 against stored 5 shows no alert. The version
        // text is set before the alert appears.
        newer = VersNumber(version) > ReadBlock(kBankImportBlock);
        CurrentZentavoNeighbours().SetBankDataVersionText(VersShortVersionText(version));
    } catch (...) {
        newer = false;
        (void)CaughtFailure(std::current_exception());
    }
    mm::DisposeHandle(version);
    return newer && gAlert(kNewerBankCodesAlert) == 1;
}

void TZentavoDatabase::ImportBankCodes()
{
    files::FSSpec spec{};
    // If the file is missing, item 1 of the alert carries on with the import; any other item ends
    // it here.
    if (LocateBankCodeFile(spec) != 0 && gAlert(kNoBankCodeFileAlert) != 1)
        return;
    auto* list = new TBankByBLZKartei();
    TShippedBankCodeImport* command = nullptr;
    try {
        list->IBankByBLZKartei(nullptr, false);
        command = new TShippedBankCodeImport();
        command->IBankAutoImportCommand(dynamic_cast<TEvtHandler*>(gApplication));
        command->fTargetList = list;
        command->DoIt();
    } catch (...) {
        // The command goes before the list, because its fTargetList points at it. The normal way
        // out keeps the same order.
        if (command != nullptr)
            command->Free();
        list->Free();
        throw;
    }
    command->Free();
    list->Free();
}
