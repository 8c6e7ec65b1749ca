// The program's main block. Until the application's windows exist it starts
// what is built, says in words what it did, and stops again:
//   - its version;
//   - whether the check-digit library was found beside the program (without
//     it account numbers and IBANs are not checked, and the program runs on);
//   - whether the banking kernel's message layer started, or why not.
// Exit status: 0 when everything that is built started and stopped, 2 when
// the banking kernel could not start.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "KernelEntry.h"
#include "UKeyedDatabases.h"
#include "UHBCIText.h"
#include "UNorvakBinding.h"
#include "Version.h"
#include "ZentavoKernel.h"
#include "cf/TextEncoding.h"
#include "security/ProcessProtection.h"

namespace {

constexpr int kExitKernelNotStarted = 2;

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("(unknown)") : program.parent_path().string();
}

// The kernel's own text for a failure code, in UTF-8, with the code beside it.
std::string FailureInWords(int32_t code)
{
    const CStr255_AC text = GetHBCIErrorText(code);
    const auto utf8 = cf::ConvertText(text.View(), cf::Encoding::MacRoman, cf::Encoding::UTF8);
    return (utf8 ? *utf8 : std::string("unknown failure")) + " (code " + std::to_string(code) + ")";
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    security::ProtectSecretsAtStart();
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("Zentavo %s\n", ZENTAVO_VERSION);

    const std::string folder = ProgramFolder();
    if (zentavo::LoadNorvakLibraryBesideProgram())
        std::printf("Check-digit library: loaded from %s/%s.\n", folder.c_str(), zentavo::kNorvakLibraryName);
    else
        std::printf("Check-digit library: not found in %s; account numbers and IBANs will not be checked.\n",
                    folder.c_str());

    const int32_t failure =
        GuardKernelEntry("StartZentavoKernel", [] {
            // The databases' keys hang on the installation's constants too.
            ZentavoKernelComposition composition = ComposeZentavoKernel();
            composition.hbci.keyedDataProbe = &ZentavoKeyedDataProbe;
            return StartZentavoKernel(composition) ? 0 : ACErr::kForeign;
        });
    if (failure != 0) {
        std::printf("Banking kernel: not started: %s.\n", FailureInWords(failure).c_str());
        return kExitKernelNotStarted;
    }
    StopZentavoKernel();
    std::printf("Banking kernel: message layer started and stopped again; sessions with banks are not built yet.\n");
    return 0;
}
