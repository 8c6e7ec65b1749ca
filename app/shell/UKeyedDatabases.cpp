/*
 * Answers whether keyed data already exist and has the installation's constants made on request.
 * The probe asks the kernel's own stores first, then the remembered path, then the database
 * folder, and stops at the first hit.
 */
#include "UKeyedDatabases.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "HBCICryptSettings.h"
#include "HBCIKernelWiring.h"
#include "UHBCIKernel.h"
#include "UZentavoFolders.h"

namespace {

std::string gRememberedDatabase;

} // namespace

std::string GetDatabaseFolder()
{
    return GetVersionedFolder() + "/" + kDatabaseFolderName;
}

void SetRememberedDatabasePath(std::string path)
{
    gRememberedDatabase = std::move(path);
}

bool ZentavoKeyedDataProbe(std::string& found)
{
    if (HBCIKernelKeyedStoreExists(found))
        return true;
    std::error_code error;
    if (!gRememberedDatabase.empty() && std::filesystem::is_regular_file(gRememberedDatabase, error)) {
        found = gRememberedDatabase;
        return true;
    }
    // A missing folder sets the error code instead of throwing, so the loop does not run and the
    // answer is false. Subfolders are passed over.
    for (std::filesystem::directory_iterator entry(GetDatabaseFolder(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error)) {
            found = entry->path().string();
            return true;
        }
    }
    return false;
}

int32_t MakeInstallationConstants()
{
    uint32_t seed = 0;
    const int32_t status =
        HBCICryptGetApplicationConstant(static_cast<int32_t>(HBCICryptConstant::kDatabaseSeed), &seed);
    seed = 0;
    return status == 0 ? 0 : HBCIKernelMapError(status);
}
