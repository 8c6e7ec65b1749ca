// The program's main block. For now it reports its version, whether the
// check-digit library was found, and that the kernel is not started yet.
#include <csignal>
#include <cstdio>

#include "UNorvakBinding.h"
#include "Version.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("Zentavo %s\n", ZENTAVO_VERSION);
    // The check-digit library is optional: without it account and IBAN
    // checks are skipped, and the program runs on.
    const bool norvakLoaded = zentavo::LoadNorvakLibraryBesideProgram();
    std::printf("check-digit library: %s\n", norvakLoaded ? "loaded" : "not loaded");
    // The banking kernel's start entry is not built yet: report "not started".
    std::printf("kernel start-up: %d\n", -32516);
    return 0;
}
