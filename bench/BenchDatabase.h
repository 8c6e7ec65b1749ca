// What the database benchmarks share: a scratch folder made once per run,
// a database file removed with its write-ahead files before each
// iteration, and the units of the entity layer started once over the
// application's resources.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UKeyedStore.h"
#include "UXMLUtils.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace benchdb {

inline std::string Folder()
{
    static const ScratchFolder folder;
    return folder.Path();
}

inline void RemoveDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// A new database of the name in the scratch folder, made current and open;
// the caller frees it.
inline TCTreeDatabase* OpenNewDatabase(const std::string& name)
{
    const std::string path = Folder() + "/" + name;
    RemoveDatabase(path);
    auto* database = new TCTreeDatabase();
    database->InitCTreeDatabase(0, 0, Folder());
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    database->Open(20, spec, 3, true, false, false);
    return database;
}

// The application's resources, the entity register and the store instance
// of the program's name; `more` starts the kinds a benchmark stores.
template <typename More>
void StartEntityUnits(More more)
{
    static const bool started = [&more] {
        res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        InitUEntity();
        more();
        TKeyedStore::RegisterInstance("Zentavo");
        return true;
    }();
    (void)started;
}

} // namespace benchdb
