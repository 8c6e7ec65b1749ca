// What the tests of the counter-party and category lists and editors
// share: the names a list holds in its order, a stored category, and the
// application's resources kept in reach of views and menus while test
// databases come and go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "UApplication.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceManager.h"

namespace listtest {

// The names (GetBezeichnung) of a list's entities in the list's order;
// "<none>" for an index without entity.
template <class Entity>
std::vector<std::string> ListNames(TEntityList* list)
{
    std::vector<std::string> names;
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TEntity* entity = list->GetEntity(i, 0);
        if (!entity) {
            names.push_back("<none>");
            continue;
        }
        names.push_back(static_cast<Entity*>(entity)->GetBezeichnung());
        entity->Release();
    }
    return names;
}

// Stores a category with the defaults and answers its id.
inline int32_t StoreKategorie(const std::string& name, int32_t parent = 0)
{
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(0, parent, nullptr);
    kategorie->PrepareNew();
    kategorie->fBezeichnung = name;
    kategorie->Save(nullptr, 0);
    const int32_t id = kategorie->GetID();
    ReleaseEntity(kategorie);
    return id;
}

// Makes a copy of the application's resource file, opened after the test
// fixtures' files, the current file and the one the framework takes the
// application's menus from; other suites may have opened and closed files
// meanwhile.
inline void MakeApplicationResourcesCurrent()
{
    static const int16_t application = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    res::UseResFile(application);
    ToolboxStartup();
}

// Starts the test's application object as the program starts its own, at
// the event loop's first level.
inline void StartTestApplication(TApplication* application)
{
    application->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
    gEventLoopDepth = 1;
    gHandlerNesting = 0;
}

// A test database whose schema file does not stay the current resource
// file, so that views and menus come from the application's files.
inline std::unique_ptr<entitytest::EntityDatabase> OpenDatabaseKeepingResources()
{
    const int16_t current = res::CurResFile();
    auto database = std::make_unique<entitytest::EntityDatabase>();
    res::UseResFile(current);
    if (database->Ready())
        database->Database().SetFieldKeyTable(accounttest::TestFieldKeyTable());
    return database;
}

} // namespace listtest
