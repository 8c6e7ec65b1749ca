/*
 * Points the kernel at a fresh temporary configuration folder, wires it up and fills its country
 * table from the built file. Stopping takes the same steps back in reverse order and returns to
 * the folder that was set before. The file-level variables carry this state from the start call to
 * the stop call.
 */
#include "ShippedCountryTable.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "CHBCIInternLandsElementList.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"

namespace {

std::optional<hbcitest::KernelWiringScope> gCountryWiring;
std::string gSavedConfigurationFolder;
std::filesystem::path gConfigurationFolder;

} // namespace

bool StartKernelWithShippedCountryTable()
{
    const std::string file = zentavo_test_paths::CountryFile();
    if (file.empty() || !std::filesystem::exists(file))
        return false;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/zentavo-accounts-kernel-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr)
        return false;
    gConfigurationFolder = folder;
    gSavedConfigurationFolder = HBCICryptGetConfigurationFolder();
    HBCICryptSetConfigurationFolder(gConfigurationFolder.string());
    gCountryWiring.emplace(hbcitest::HooksWithErrorLog());
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    CHBCIInternLandsElementList& table = CHBCIInternLandsElementList::GetInstance();
    table.FreeAll();
    table.SetFilePath(file);
    LoadLandTable(table);
    return table.GetCount() > 0;
}

void StopKernelWithShippedCountryTable()
{
    CHBCIInternLandsElementList::GetInstance().FreeAll();
    FreeElementReadBuffer();
    gCountryWiring.reset();
    HBCICryptSetConfigurationFolder(gSavedConfigurationFolder);
    // With an error_code, remove_all reports a failed removal without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(gConfigurationFolder, ignored);
}
