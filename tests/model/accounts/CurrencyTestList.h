// The program's currencies for a test: the built-in ones of its resources
// (read from a copy of the resource file on top of the chain for the
// list's life), with a scratch data folder so that no rate file of the
// user is read.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "UWaehrung.h"
#include "resources/ResourceManager.h"

namespace accounttest {

class CurrencyList {
public:
    CurrencyList()
    {
        fFolder = std::filesystem::temp_directory_path() / ("kategorie-currencies-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        if (const char* previous = getenv("XDG_DATA_HOME"))
            fPrevious = previous;
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
        // The currencies are read from the current resource file: a copy
        // of the program's own on top of the chain for this list's life.
        fResourceFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        fStartedUnit = gWaehrungKartei == nullptr;
        InitUWaehrung();
        LoadCurrencyList();
    }
    ~CurrencyList()
    {
        ReleaseCurrencyList();
        // An emptied list left behind would convert every amount to 0 for
        // the suites that run later without currencies.
        if (fStartedUnit)
            DoneUWaehrung();
        if (fResourceFile > 0)
            res::CloseResFile(fResourceFile);
        if (fPrevious)
            setenv("XDG_DATA_HOME", fPrevious->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(fFolder);
    }

private:
    std::filesystem::path fFolder;
    std::optional<std::string> fPrevious;
    int16_t fResourceFile = -1;
    bool fStartedUnit = false;
};

} // namespace accounttest
