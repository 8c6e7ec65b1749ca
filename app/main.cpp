// The program's entry: the process's secrets protected, its version and
// whether the check-digit library was found beside it said on standard
// output, the application's resources opened, and then the main block,
// whose status is the process's.
#include <cstdio>
#include <filesystem>
#include <string>

#include "UApplication.h"
#include "UMainBlock.h"
#include "UNorvakBinding.h"
#include "UHBCI.h"
#include "UProgramStart.h"
#include "Version.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"
#include "security/ProcessProtection.h"
#include "ui/Alerts.h"
#include "ui/ScriptingChannel.h"
#include "ui/WindowMenuBar.h"

namespace {

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : program.parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    security::ProtectSecretsAtStart();
    const std::string folder = ProgramFolder();
    std::printf("Zentavo %s\n", ZENTAVO_VERSION);
    // Without the library account numbers and IBANs are not checked; the
    // start says so with its own alert too.
    if (zentavo::LoadNorvakLibraryBesideProgram())
        std::printf("Check-digit library: loaded from %s/%s.\n", folder.c_str(), zentavo::kNorvakLibraryName);
    else
        std::printf("Check-digit library: not found in %s; account numbers and IBANs will not be checked.\n",
                    folder.c_str());
    std::fflush(stdout);
    ui::InitApplication(argc, argv);
    ui::ShowMenusInDocumentWindows(true);
    if (res::OpenResFile(folder + "/Zentavo.rsrc") < 0) {
        std::fprintf(stderr, "zentavo: the program's resources are missing in %s\n", folder.c_str());
        return 1;
    }
    InstallProgramStart();
    // A second start with files hands them to the program that runs, whose
    // windows the user is in, and ends.
    if (int32_t handedResult = 0;
        HandCommandLineToRunningProgram(argc, argv, ui::ScriptingChannelFolder(), handedResult))
        return handedResult == 0 ? 0 : 1;
    const int status = RunMainBlock(argc, argv, ProgramMainBlockSteps());
    // The bridge closes its session and folders; then the kernel stops.
    CloseUHBCI();
    StopZentavoKernel();
    return status;
}
