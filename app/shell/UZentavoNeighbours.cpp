/*
 * Answers what the database, the whole-database document, the entries and the own accounts ask of
 * the rest of the program, by passing the request to the object that does the work. Where that
 * object is absent, the step is mostly skipped or a neutral value such as 0, null or an empty text
 * comes back. The current database, user and main window are looked up at the moment of the call,
 * so the adapters outlast a change of database. The user name is kept, because it can arrive
 * before the window that shows it.
 */
#include "UZentavoNeighbours.h"

#include <vector>

#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKategorieMessenger.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragSpaltentext.h"
#include "UMainDBWindow.h"
#include "USavedWindows.h"
#include "UToolboxUtilities.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UZentavoApplication.h"
#include "UZentavoPreferences.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

// Used while no views or entry passes are installed, so callers need no null check. This one still
// numbers and remembers the names given to it, in memory.
SavedViews gNoViews;
EntryPasses gNoPasses;

} // namespace

int32_t SavedViews::Create(const std::string& name, int16_t)
{
    // A name created twice gets a new id that replaces the first in the map, so a later lookup
    // finds only the newer one.
    const int32_t id = fNextID++;
    fViews[name] = id;
    return id;
}

int32_t SavedViews::FindByName(const std::string& name)
{
    // Looked up with find, since indexing the map would add an entry for an unknown name.
    const auto found = fViews.find(name);
    return found != fViews.end() ? found->second : 0;
}

ZentavoApplicationNeighbours& ProgramNeighbours()
{
    // Built at the first call and shared by all callers, so a user name set through one is seen by
    // the others.
    static ZentavoApplicationNeighbours neighbours;
    return neighbours;
}

void ConvertDatabase(TZentavoDatabase& database, bool twice)
{
    // A read-only database is left alone and its stored version number stays as it was.
    if (database.IsReadOnly())
        return;
    // The engine is restarted before the rebuild, and a failure in either call ends the conversion
    // there.
    FailOSErr(database.StopEngine());
    FailOSErr(database.StartEngine());
    // Data from 800 goes through both rebuilds in this order, data from 801 only through the
    // second.
    if (twice)
        database.RebuildDatabase(true, false);
    database.RebuildDatabase(false, true);
    database.OpenFileSet();
    // Written last: if a step above fails, the old number stays stored and the database still
    // counts as not converted.
    database.WriteStoredVersion(kCurrentDataVersion);
}

void ZentavoApplicationNeighbours::ConvertFrom800(TZentavoDatabase& database)
{
    ConvertDatabase(database, true);
}

void ZentavoApplicationNeighbours::ConvertFrom801(TZentavoDatabase& database)
{
    ConvertDatabase(database, false);
}

void ZentavoApplicationNeighbours::RecalcEntries(TZentavoDatabase& database, TIndicatorEvtHandler* indicator)
{
    // Any mark other than 0 means the pass has already run for this database.
    if (database.ReadRecalcMark() != 0)
        return;
    (fPasses != nullptr ? fPasses : &gNoPasses)->ReconcileRepeatingEntries(database, indicator);
    // Set only after the pass returns, so a pass that fails is tried again at the next call.
    database.WriteRecalcMark(1);
}

// Unlike RecalcEntries this checks no mark, so the pass runs at every call.
void ZentavoApplicationNeighbours::RecalcBalances(TZentavoDatabase& database, TIndicatorEvtHandler* indicator)
{
    (fPasses != nullptr ? fPasses : &gNoPasses)->CreateDueExecutionsAndCheckCollectives(database, indicator);
}

int32_t ZentavoApplicationNeighbours::CreateDefaultSicht(int16_t nameID, int16_t kind)
{
    // The view is stored under the resource's text, not its number, so FindSichtByName must be
    // given that same text.
    return (fViews != nullptr ? fViews : &gNoViews)->Create(res::GetString(nameID), kind);
}

int32_t ZentavoApplicationNeighbours::FindSichtByName(const std::string& name)
{
    return (fViews != nullptr ? fViews : &gNoViews)->FindByName(name);
}

TWindow* ZentavoApplicationNeighbours::OpenMainWindow(TZentavoDatabase& database)
{
    // A second call answers the window already there instead of opening another.
    if (database.fMainWindow != nullptr)
        return database.fMainWindow;
    TMainDBWindow* window = OpenMainDBWindow(database);
    // Shows a name that ShowUserName received before there was a window.
    if (window != nullptr && !fUserName.empty())
        window->ShowUserName(fUserName);
    return window;
}

void ZentavoApplicationNeighbours::CloseMainWindow(TZentavoDatabase& database)
{
    // The window goes with its database: hidden and kept, its views would
    // go on idling over records the database's close has let go of.
    if (database.fMainWindow != nullptr) {
        database.fMainWindow->fFreeOnClose = true;
        database.fMainWindow->Close();
    }
}

void ZentavoApplicationNeighbours::ShowUserName(const std::string& name)
{
    // Kept even without a window, for OpenMainWindow to show later. An empty name clears the kept
    // one too.
    fUserName = name;
    if (TZentavoDatabase* database = CurrentZentavoDatabase())
        if (auto* window = dynamic_cast<TMainDBWindow*>(database->fMainWindow))
            window->ShowUserName(name);
}

void ZentavoApplicationNeighbours::FillPurposeMenu()
{
    // The filler is optional, as are the form and currency functions below; one that is not set
    // means the step is skipped.
    if (fPurposeMenuFiller)
        fPurposeMenuFiller();
}

void ZentavoApplicationNeighbours::LoadStandardVordrucke()
{
    if (fFormLoader)
        fFormLoader();
}

void ZentavoApplicationNeighbours::ReleaseStandardVordrucke()
{
    if (fFormReleaser)
        fFormReleaser();
}

void ZentavoApplicationNeighbours::LoadCurrencies()
{
    if (fCurrencyLoader)
        fCurrencyLoader();
}

void ZentavoApplicationNeighbours::ReleaseCurrencies()
{
    if (fCurrencyReleaser)
        fCurrencyReleaser();
}

bool ZentavoApplicationNeighbours::RememberLastDatabase()
{
    // Without a preferences object the answer is no.
    return gZentavoPreferences != nullptr && gZentavoPreferences->fRememberLastDatabase;
}

void ZentavoApplicationNeighbours::SetLastDatabase(const files::FSSpec& spec)
{
    if (gZentavoPreferences != nullptr)
        gZentavoPreferences->SetLastDatabase(spec);
}

void ZentavoApplicationNeighbours::ShowAlert(int16_t id)
{
    StdAlert(id, nullptr);
}

void ZentavoApplicationNeighbours::ImportBankCodes(TZentavoDatabase& database)
{
    database.ImportBankCodes();
}

bool ZentavoApplicationNeighbours::AskBankCodeUpdate(TZentavoDatabase& database)
{
    return database.AskBankCodeUpdate();
}

void ZentavoApplicationNeighbours::ReopenSavedWindows()
{
    ::ReopenSavedWindows();
}

void ZentavoApplicationNeighbours::SaveOpenWindows()
{
    ::SaveOpenWindows();
}

void ZentavoApplicationNeighbours::WriteMemoItem(TZentavoDatabase& database)
{
    database.WriteMemoItem();
}

void ZentavoApplicationNeighbours::SetBankDataVersionText(const std::string& text)
{
    // Keeps at most 255 bytes: a text of 300 loses its last 45, a shorter one passes unchanged.
    if (TZentavoApplication* application = TheZentavoApplication())
        application->fExtraTitleText = text.substr(0, 255);
}

bool ZentavoApplicationNeighbours::IsOptionKeyDown()
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::IsOptionKeyDown();
}

// ---------------------------------------------------------------- the document's shell

namespace {

// What the whole-database document asks of the shell, answered with the
// program's users, its current database and its application object.
class ZentavoDocumentShell final : public DocumentShell {
public:
    TEntity* CurrentUser() override { return LoggedInUser(); }

    bool IsAdministrator(TEntity* user) override
    {
        // The cast gives null for no user and for an entity that is not a user, so neither counts
        // as administrator.
        auto* known = dynamic_cast<TUser*>(user);
        return known != nullptr && known->IsAdministrator();
    }

    std::string UserName(TEntity* user) override
    {
        auto* known = dynamic_cast<TUser*>(user);
        return known != nullptr ? known->GetName() : std::string();
    }

    TEntity* FindUserByName(std::string_view name) override { return ::FindUserByName(name); }

    TEntityList* LoadedUserList() override { return OpenUserList(); }

    // Answers a freshly loaded list that this object does not keep, or null without a current
    // database.
    TEntityList* NewUserList() override
    {
        if (gCurrentDatabase == nullptr)
            return nullptr;
        auto* list = new TUserKartei();
        try {
            list->InitUserKartei(nullptr);
            list->Refresh();
        } catch (...) {
            // The caller never receives the pointer when loading fails, so the list has to be
            // freed here before the failure goes on.
            list->Free();
            throw;
        }
        return list;
    }

    int32_t GetFusgValue() override
    {
        // This is the same mark RecalcEntries tests, so storing 0 through SetFusgValue makes the
        // next RecalcEntries run its pass again.
        TZentavoDatabase* database = CurrentZentavoDatabase();
        return database != nullptr ? database->ReadRecalcMark() : 0;
    }

    void SetFusgValue(int32_t value) override
    {
        if (TZentavoDatabase* database = CurrentZentavoDatabase())
            database->WriteRecalcMark(value);
    }

    std::string DatabaseFileName() override
    {
        TZentavoDatabase* database = CurrentZentavoDatabase();
        return database != nullptr ? database->GetDatabaseBaseName() : std::string();
    }

    std::string ShortVersionString() override { return GetShortVersionString(); }

    TEntity* NewEntity(uint32_t kind, TEntity*) override
    {
        // Users are the only kind made here; null tells the caller that another kind was not
        // created.
        if (kind != kUserType)
            return nullptr;
        auto* user = new TUser();
        try {
            user->InitUser(0, nullptr);
        } catch (...) {
            user->Release();
            throw;
        }
        return user;
    }

    void NewDatabase(int16_t command) override
    {
        TZentavoApplication* application = TheZentavoApplication();
        FailNil(application);
        application->NewDatabase(command);
    }

    void OpenDatabase(const files::FSSpec& spec) override
    {
        TZentavoApplication* application = TheZentavoApplication();
        FailNil(application);
        // With this command OpenOld takes its database branch for a database file: it cancels
        // silently if that file is already open, and asks before closing a different one.
        application->OpenOld(kOpenFileCommand, spec);
    }

    void ShowAlert(int16_t id) override { CurrentZentavoNeighbours().ShowAlert(id); }
};

} // namespace

DocumentShell& ProgramDocumentShell()
{
    static ZentavoDocumentShell shell;
    return shell;
}

// ---------------------------------------------------------------- the entries' user names

namespace {

// The user names of the entries' fields 34 and 35, from the stored users.
class ZentavoBenutzerNamen final : public BenutzerNamen {
public:
    std::string NameZuID(int32_t id) override
    {
        // Id 0 stands for no user and gives an empty name, the counterpart of the 0 that IDZuName
        // answers for an unknown name.
        if (id == 0 || gCurrentDatabase == nullptr)
            return {};
        TUser* user = GetUserByID(id);
        if (user == nullptr)
            return {};
        // Copied before the release, since the user object may not outlive it.
        std::string name = user->GetName();
        user->Release();
        return name;
    }

    int32_t IDZuName(std::string_view name) override
    {
        TUser* user = ::FindUserByName(name);
        if (user == nullptr)
            return 0;
        const int32_t id = user->GetID();
        user->Release();
        return id;
    }
};

} // namespace

BenutzerNamen& ProgramBenutzerNamen()
{
    static ZentavoBenutzerNamen names;
    return names;
}

// At login the menus and pop-ups of the accounts, the categories, the
// saved views and the templates take the records of the database just
// opened; without it they stayed empty after every restart until a record
// changed.
void ZentavoApplicationNeighbours::LoadMessengers(TIndicatorEvtHandler* indicator)
{
    // Each of the three is loaded independently, so a missing one does not keep the others from
    // filling.
    if (gKontoMessenger != nullptr)
        gKontoMessenger->LoadAccounts(indicator);
    if (gKategorieMessenger != nullptr)
        gKategorieMessenger->LoadCategories(indicator);
    if (fViews != nullptr)
        fViews->LoadMenus(indicator);
}

void ZentavoApplicationNeighbours::ResetMessengers()
{
    // Undoes LoadMessengers, so no records of the old database remain on offer.
    if (gKontoMessenger != nullptr)
        gKontoMessenger->RemoveAllAccounts();
    if (gKategorieMessenger != nullptr)
        gKategorieMessenger->RemoveAllCategories();
    if (fViews != nullptr)
        fViews->EmptyMenus();
}

// ---- the own accounts' neighbours

namespace {

TMainDBWindow* OpenMainDBWindowOfCurrentDatabase()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    // Null without a database, without a window or for a window of another class; the refresh
    // methods below then do nothing.
    return database != nullptr ? dynamic_cast<TMainDBWindow*>(database->fMainWindow) : nullptr;
}

class ProgramEigenkontoNeighbours : public EigenkontoNeighbours {
public:
    void CalcKontostand(TEigenkonto* konto, DMYLong today, double& balance, WaehrungCode& currency) override
    {
        // Both results are set before the check, so a missing account or database yields 0 in EUR,
        // not the caller's old values.
        balance = 0;
        currency = kWaehrungEUR;
        if (konto == nullptr || gCurrentDatabase == nullptr)
            return;
        // The free function requires these two arguments; their values are not used here.
        DMYLong date = 0;
        bool found = false;
        balance = ::CalcKontostand(konto, date, found, today, currency);
    }
    int32_t CountEntriesAllDates(TEigenkonto* konto) override
    {
        if (konto == nullptr || gCurrentDatabase == nullptr)
            return 0;
        auto* list = new TSubRangeKontoeintragKartei();
        list->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, 12);
        list->SetEntryFileKind(kKontobuchEintragType);
        // Zero-filled at full record length, so that bytes the key function leaves untouched are
        // equal in both bounds.
        std::vector<uint8_t> low(kKontoeintragRecordLength, 0), high(kKontoeintragRecordLength, 0);
        MakeKontoSammlerDatumKey(low.data(), konto->GetID(), 0, 0, 0);
        // The bounds differ only in the date, whose upper end is the largest int32_t. For account
        // 7 they run from 7, 0, 0, 0 to 7, 0, 2147483647, 0.
        MakeKontoSammlerDatumKey(high.data(), konto->GetID(), 0, 2147483647, 0);
        list->SetBereich(low.data(), high.data());
        // The size must be read before the list is freed.
        const int32_t count = list->GetSize();
        list->Free();
        return count;
    }
    bool IsListedAccount(TEigenkonto* konto) override
    {
        if (konto == nullptr || gKontoMessenger == nullptr)
            return false;
        // Positions count from 1 up to and including the number of accounts.
        for (int16_t position = 1; position <= gKontoMessenger->OwnAccountCount(); ++position)
            if (gKontoMessenger->OwnAccountIDAt(position) == konto->GetID())
                return true;
        return false;
    }
    void RefreshMainBalance() override
    {
        if (TMainDBWindow* window = OpenMainDBWindowOfCurrentDatabase())
            window->InvalidateBalance();
    }
    void RefreshMainEntrySums() override
    {
        if (TMainDBWindow* window = OpenMainDBWindowOfCurrentDatabase())
            window->InvalidateSums();
    }
    void RefreshMainChart() override
    {
        if (TMainDBWindow* window = OpenMainDBWindowOfCurrentDatabase())
            window->InvalidateChart();
    }
    void SourceEntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override
    {
        if (MainWindowSourceList* list = GetMainWindowSourceList())
            list->EntityChanged(event, entity, typeCode, id);
    }
    TEntity* GetCurrentUser() override { return LoggedInUser(); }
    std::string GetUserName(TEntity* user) override
    {
        auto* named = dynamic_cast<TUser*>(user);
        return named != nullptr ? named->GetName() : std::string();
    }
    // Goes through the shared neighbours and not straight to the window, so the name is also kept
    // for a window opened later.
    void SetMainUserName(const std::string& name, bool) override { ProgramNeighbours().ShowUserName(name); }
};

ProgramEigenkontoNeighbours gProgramEigenkontoNeighbours;

} // namespace

void InstallEigenkontoNeighbours()
{
    // Only the address is handed over; the object is global and lives until the program ends.
    SetEigenkontoNeighbours(&gProgramEigenkontoNeighbours);
}
