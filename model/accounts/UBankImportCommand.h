// The bank list's import command and the application's automatic import of
// the shipped directory. Both replace the whole directory through
// ReplaceBankDirectoryFrom, so a wrong file, a failure or a cancel leaves
// the old directory as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UBankImport.h"
#include "UImportCommand.h"

class TEntityList;

inline constexpr int16_t kBankImportListCommand = 2121;
inline constexpr const char kBankAutoImportCommandName[] = "Banken importieren...";

// The application object keeps the text of the directory edition last
// imported; the import hands it over here.
class BankDirectoryVersionHolder {
public:
    virtual void SetBankDirectoryVersionText(std::string_view text) = 0;

protected:
    ~BankDirectoryVersionHolder() = default;
};

// Nil while no application object takes the text.
void SetBankDirectoryVersionHolder(BankDirectoryVersionHolder* holder);
BankDirectoryVersionHolder* GetBankDirectoryVersionHolder();

// Imports a file the user chooses: every bank is deleted (the delete-all
// step of the base command) and the file's banks stored in their place.
class TBankImportCommand : public TDeleteAllImportCommand {
    MA_DECLARE_CLASS(TBankImportCommand)
public:
    virtual void IBankImportCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
    void DoIt() override;
    // Only the file is asked for: the directory is always replaced whole.
    bool ChooseFiles() override;

    // The edition of the file opened; none for a file the user chose.
    virtual TBankDirectoryVersion DirectoryVersion() { return {}; }
    // Runs inside the import's store scope; empty to delete data file 21
    // at once.
    virtual std::function<void()> DeleteAllStep();
    // Asked before each block.
    virtual bool ImportCancelled();
    // Writes the refused records into the import's log.
    virtual void ReportRefused(const TBankImportResult& result);
    virtual std::string GetCommandName();

    TBankImportResult fResult;
};

// Imports the shipped directory "Bankleitzahlen" with its edition; asks for
// the file only when the directory cannot be found.
class TBankAutoImportCommand : public TBankImportCommand {
    MA_DECLARE_CLASS(TBankAutoImportCommand)
public:
    virtual void IBankAutoImportCommand(TEvtHandler* context);
    bool ChooseFiles() override;
    TBankDirectoryVersion DirectoryVersion() override { return fVersion; }
    std::function<void()> DeleteAllStep() override { return {}; }
    std::string GetCommandName() override { return kBankAutoImportCommandName; }
    // The directory file; a status other than 0 when it is not there.
    virtual int16_t LocateDirectory(files::FSSpec& spec);

    TBankDirectoryVersion fVersion;
};

void InitUBankImportCommand();
