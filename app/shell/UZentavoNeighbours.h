// What the program's database asks of the rest of the shell, as the
// program answers it: the conversions of older databases, the passes over
// the entries after a login, the main window, the remembered database.
//
// The saved views and the entries' own passes belong to units that are
// reached through their own interfaces here: SavedViews and EntryPasses
// (each with a default that keeps nothing), so that the shell does not
// depend on how they are stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "UDocumentShell.h"
#include "UZentavoDatabase.h"

inline constexpr int32_t kCurrentDataVersion = 0x08028000;

// The saved views: made by name, looked up by name.
class SavedViews {
public:
    virtual ~SavedViews() = default;
    virtual int32_t Create(const std::string& name, int16_t kind);
    virtual int32_t FindByName(const std::string& name);
    // The menus of saved views and templates filled for the database just
    // opened and emptied when it closes.
    virtual void LoadMenus(TIndicatorEvtHandler*) {}
    virtual void EmptyMenus() {}
    std::map<std::string, int32_t> fViews;
    int32_t fNextID = 1;
};

// The entries' passes after a login: the once-only reconciliation of the
// repeating account-book entries, and the due executions with the check of
// the scheduled collective entries.
class EntryPasses {
public:
    virtual ~EntryPasses() = default;
    virtual void ReconcileRepeatingEntries(TZentavoDatabase&, TIndicatorEvtHandler*) {}
    virtual void CreateDueExecutionsAndCheckCollectives(TZentavoDatabase&, TIndicatorEvtHandler*) {}
};

class ZentavoApplicationNeighbours : public ZentavoDatabaseNeighbours {
public:
    void ConvertFrom800(TZentavoDatabase& database) override;
    void ConvertFrom801(TZentavoDatabase& database) override;
    void RecalcEntries(TZentavoDatabase& database, TIndicatorEvtHandler* indicator) override;
    void RecalcBalances(TZentavoDatabase& database, TIndicatorEvtHandler* indicator) override;
    int32_t CreateDefaultSicht(int16_t nameID, int16_t kind) override;
    int32_t FindSichtByName(const std::string& name) override;
    TWindow* OpenMainWindow(TZentavoDatabase& database) override;
    void CloseMainWindow(TZentavoDatabase& database) override;
    void ShowUserName(const std::string& name) override;
    void FillPurposeMenu() override;
    void LoadStandardVordrucke() override;
    void ReleaseStandardVordrucke() override;
    void LoadCurrencies() override;
    void ReleaseCurrencies() override;
    bool RememberLastDatabase() override;
    void SetLastDatabase(const files::FSSpec& spec) override;
    void ShowAlert(int16_t id) override;
    void ImportBankCodes(TZentavoDatabase& database) override;
    bool AskBankCodeUpdate(TZentavoDatabase& database) override;
    void ReopenSavedWindows() override;
    void SaveOpenWindows() override;
    void WriteMemoItem(TZentavoDatabase& database) override;
    void SetBankDataVersionText(const std::string& text) override;
    bool IsOptionKeyDown() override;
    bool IsAccountAssistantOpen() override { return fAccountAssistantOpen != nullptr && fAccountAssistantOpen(); }
    void LoadMessengers(TIndicatorEvtHandler* indicator) override;
    void ResetMessengers() override;

    SavedViews* fViews = nullptr;
    EntryPasses* fPasses = nullptr;
    // Fills the purpose texts' shared menu for the user just logged in;
    // the entry views set it.
    void (*fPurposeMenuFiller)() = nullptr;
    // Loads the payment forms of the database just opened; the form
    // printing sets it.
    void (*fFormLoader)() = nullptr;
    void (*fFormReleaser)() = nullptr;
    // Load and give back the currency list of the database just opened or
    // closed; the currencies' unit sets them when it starts.
    void (*fCurrencyLoader)() = nullptr;
    void (*fCurrencyReleaser)() = nullptr;
    // Whether a bank-access assistant is open; the assistants set it.
    bool (*fAccountAssistantOpen)() = nullptr;
    std::string fUserName;
};

// The program's neighbours, installed by the application's start.
ZentavoApplicationNeighbours& ProgramNeighbours();

// The conversion of a database stored by an older version: the engine is
// restarted, the files rebuilt (`twice`: the variant pass first), reopened
// and stamped with the current version. A read-only database is left as it
// is. A failure ends the open: the version stays unstamped, so that the
// next open tries again.
void ConvertDatabase(TZentavoDatabase& database, bool twice);

class BenutzerNamen;

// The program's answers to the whole-database document (its users, its
// current database, its application object) and to the entries' user-name
// fields; installed by the application's start.
DocumentShell& ProgramDocumentShell();
BenutzerNamen& ProgramBenutzerNamen();

// What the own accounts ask of the program: their balances from the entries,
// the main window's figures and source list, and the logged-in user. Without
// them every balance is 0 and the main window never hears of a change.
void InstallEigenkontoNeighbours();
