// What the database benchmarks share: a scratch folder made once per run,
// a database file removed with its write-ahead files before each
// iteration, and the units of the entity layer started once over the
// application's resources.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "UEntity.h"
#include "UKeyedStore.h"
#include "UXMLUtils.h"
#include "resources/ResourceManager.h"

namespace benchdb {

inline std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/zentavo-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return folder;
}

inline void RemoveDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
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
