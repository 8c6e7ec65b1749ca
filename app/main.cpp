// The program's entry: the process's secrets protected, the check-digit
// library looked for beside the program, the application's resources
// opened, and then the main block, whose status is the process's.
#include <cstdio>
#include <filesystem>
#include <string>

#include "UCGContextView.h"
#include "UDataStreams.h"
#include "UMainBlock.h"
#include "UNorvakBinding.h"
#include "UPieChartView.h"
#include "UStartUnits.h"
#include "resources/ResourceManager.h"
#include "security/ProcessProtection.h"
#include "ui/Alerts.h"

namespace {

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : program.parent_path().string();
}

// The units above the shell take their places in the start's tables.
void FillUpperStartUnits()
{
    FillStartUnit("InitUCGContextView", [](StartUnitState&) { InitUCGContextView(); });
    FillStartUnit("InitUPieChartView", [](StartUnitState&) { InitUPieChartView(); });
    FillStartUnit("InitUDataStreams", [](StartUnitState&) { InitUDataStreams(); });
}

} // namespace

int main(int argc, char** argv)
{
    security::ProtectSecretsAtStart();
    const std::string folder = ProgramFolder();
    // Without the library account numbers and IBANs are not checked; the
    // start says so with its own alert.
    (void)zentavo::LoadNorvakLibraryBesideProgram();
    ui::InitApplication(argc, argv);
    if (res::OpenResFile(folder + "/Zentavo.rsrc") < 0) {
        std::fprintf(stderr, "zentavo: the program's resources are missing in %s\n", folder.c_str());
        return 1;
    }
    FillUpperStartUnits();
    return RunMainBlock(argc, argv, ProgramMainBlockSteps());
}
