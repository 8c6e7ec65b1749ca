#include "UZentavoNeighbours.h"

#include "UFailure.h"
#include "UMainDBWindow.h"
#include "UZentavoPreferences.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

SavedViews gNoViews;
EntryPasses gNoPasses;

} // namespace

int32_t SavedViews::Create(const std::string& name, int16_t)
{
    const int32_t id = fNextID++;
    fViews[name] = id;
    return id;
}

int32_t SavedViews::FindByName(const std::string& name)
{
    const auto found = fViews.find(name);
    return found != fViews.end() ? found->second : 0;
}

ZentavoApplicationNeighbours& ProgramNeighbours()
{
    static ZentavoApplicationNeighbours neighbours;
    return neighbours;
}

void ConvertDatabase(TZentavoDatabase& database, bool twice)
{
    if (database.IsReadOnly())
        return;
    FailOSErr(database.StopEngine());
    FailOSErr(database.StartEngine());
    if (twice)
        database.RebuildDatabase(true, false);
    database.RebuildDatabase(false, true);
    database.OpenFileSet();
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
    if (database.ReadRecalcMark() != 0)
        return;
    (fPasses != nullptr ? fPasses : &gNoPasses)->ReconcileRepeatingEntries(database, indicator);
    database.WriteRecalcMark(1);
}

void ZentavoApplicationNeighbours::RecalcBalances(TZentavoDatabase& database, TIndicatorEvtHandler* indicator)
{
    (fPasses != nullptr ? fPasses : &gNoPasses)->CreateDueExecutionsAndCheckCollectives(database, indicator);
}

int32_t ZentavoApplicationNeighbours::CreateDefaultSicht(int16_t nameID, int16_t kind)
{
    return (fViews != nullptr ? fViews : &gNoViews)->Create(res::GetString(nameID), kind);
}

int32_t ZentavoApplicationNeighbours::FindSichtByName(const std::string& name)
{
    return (fViews != nullptr ? fViews : &gNoViews)->FindByName(name);
}

TWindow* ZentavoApplicationNeighbours::OpenMainWindow(TZentavoDatabase& database)
{
    if (database.fMainWindow != nullptr)
        return database.fMainWindow;
    TMainDBWindow* window = OpenMainDBWindow(database);
    if (window != nullptr && !fUserName.empty())
        window->ShowUserName(fUserName);
    return window;
}

void ZentavoApplicationNeighbours::CloseMainWindow(TZentavoDatabase& database)
{
    if (database.fMainWindow != nullptr)
        database.fMainWindow->Close();
}

void ZentavoApplicationNeighbours::ShowUserName(const std::string& name)
{
    fUserName = name;
    if (TZentavoDatabase* database = CurrentZentavoDatabase())
        if (auto* window = dynamic_cast<TMainDBWindow*>(database->fMainWindow))
            window->ShowUserName(name);
}

bool ZentavoApplicationNeighbours::RememberLastDatabase()
{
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
