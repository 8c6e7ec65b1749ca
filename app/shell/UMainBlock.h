// The program's main block: the process set-up, the framework's and the
// kernel's start, the application object with its event loop and its
// clean-up, and the last place where a failure is shown.
#pragma once

#include <cstdint>
#include <functional>

class TZentavoApplication;

// The exit statuses: 0 after a normal end, a cancel or a failure without
// an error; 1 after a failure that was shown.
inline constexpr int kExitNormally = 0;
inline constexpr int kExitAfterFailure = 1;
// The framework's master-pointer blocks (kept for the call's sake).
inline constexpr int16_t kMasterPointerBlocks = 60;

// Memory and arithmetic faults take the default action even when a library
// installed a handler before; writing to a closed pipe answers EPIPE
// instead of ending the process.
void SetProcessSignals();

// The message number a failure is shown with: its own when it names an
// alert, an error table or another special kind (upper half -4 to -1),
// else list 130, item 1.
int32_t MessageForFailureAlert(int32_t message);

// Runs `guarded` as the main block's guarded block. A failure that leaves it
// is shown through `show` (error and message as MessageForFailureAlert
// gives it) unless its error is 0 or -128; the answer is the exit status.
using FailureAlert = void (*)(int32_t error, int32_t message);
int RunGuarded(const std::function<void()>& guarded, FailureAlert show);

// The banking kernel's one start: every layer's hooks and registrations
// through the composition root with the keyed-data probe, then the kernel
// library's initialisation. A failure is raised as the application's. The
// online-banking bridge adds its hooks here.
void StartApplicationKernel();

// The steps the main block runs inside its guarded block; tests put their
// own in place.
struct MainBlockSteps {
    void (*initFramework)() = nullptr;
    void (*startKernel)() = nullptr;
    void (*startFrameworkUnits)() = nullptr;
    TZentavoApplication* (*makeApplication)() = nullptr;
    void (*sendCommandLine)(int argc, char** argv) = nullptr;
    void (*run)(TZentavoApplication& application) = nullptr;
    FailureAlert showFailure = nullptr;
};
struct ZentavoKernelComposition;
// The layers above the shell add their kernel hooks to the composition before
// the kernel starts (the online-banking bridge's callback and media hooks).
void SetApplicationKernelHooks(void (*addHooks)(ZentavoKernelComposition& composition));

// The program's own steps.
MainBlockSteps ProgramMainBlockSteps();

// The whole main block; the process's exit status.
int RunMainBlock(int argc, char** argv, const MainBlockSteps& steps);
