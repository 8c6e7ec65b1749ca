// libFuzzer's entries for the driver binary: the target named by
// ZENTAVO_FUZZ_TARGET gets every input. An unknown or missing name stops the
// run with the list of names, so a misspelt CTest entry cannot pass by
// fuzzing nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzDriver.h"

namespace {

const FuzzTarget* chosen = nullptr;

}  // namespace

// Some targets draw through Qt, whose font configuration keeps its caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* name = std::getenv("ZENTAVO_FUZZ_TARGET");
    for (size_t i = 0; name != nullptr && i < kFuzzTargetCount; ++i) {
        if (std::strcmp(kFuzzTargets[i].name, name) == 0)
            chosen = &kFuzzTargets[i];
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "zentavo_fuzz: set ZENTAVO_FUZZ_TARGET to one of:\n");
        for (size_t i = 0; i < kFuzzTargetCount; ++i)
            std::fprintf(stderr, "  %s\n", kFuzzTargets[i].name);
        std::exit(2);
    }
    return chosen->initialize != nullptr ? chosen->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return chosen->testOneInput(data, size);
}
