/*
 * Takes the process from its start to its exit status. RunMainBlock sets up signals and toolbox,
 * checks the system and then runs the steps it was given inside RunGuarded, which turns whatever
 * is thrown into an exit status and, where due, an alert. ProgramMainBlockSteps supplies the real
 * steps; the kernel is started before the framework's units, and the application object is made
 * before the command line is sent. Kernel hooks have to be set before StartApplicationKernel runs,
 * since it reads them while composing the kernel.
 */
#include "UMainBlock.h"

#include <csignal>
#include <cstdio>

#include "KernelEntry.h"
#include "UFailure.h"
#include "UHBCIKernel.h"
#include "UKeyedDatabases.h"
#include "UMacApp.h"
#include "UStartUnits.h"
#include "UToolboxUtilities.h"
#include "UZentavoApplication.h"
#include "ZentavoKernel.h"

namespace {

constexpr int32_t kCancelError = -128;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZENTAVO_SANITIZED_BUILD 1
#endif
#endif
#if defined(ZENTAVO_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
constexpr int32_t kGeneralMessage = 130 * 65536 + 1;

void SetSignalAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    sigaction(signal, &action, nullptr);
}

void InitFramework()
{
    InitUMacApp(kMasterPointerBlocks);
}

void StartFrameworkUnits()
{
    StartUnitState state;
    RunStartUnits(FrameworkStartUnits(), state);
}

TZentavoApplication* MakeApplication()
{
    auto* application = new TAbrufApplication();
    application->InitAbrufApplication(kDocumentKindZTDE);
    return application;
}

void SendCommandLine(int argc, char** argv)
{
    InstallApplicationAppleEventHooks();
    // Each event reports its own failure; the program runs on.
    (void)SendCommandLineEvents(argc, argv);
}

void RunApplication(TZentavoApplication& application)
{
    application.Run();
}

} // namespace

void SetProcessSignals()
{
    for (int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
        // A sanitizer's handler reports a wild access with its stack;
        // resetting it would let such a build die without a word.
        struct sigaction current {};
        // SA_SIGINFO is tested first because such a handler is stored as sa_sigaction, so
        // sa_handler is not the member to compare.
        if (kSanitizedBuild && sigaction(signal, nullptr, &current) == 0 &&
            ((current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)))
            continue;
        SetSignalAction(signal, SIG_DFL);
    }
    SetSignalAction(SIGPIPE, SIG_IGN);
}

int32_t MessageForFailureAlert(int32_t message)
{
    // The shift is done unsigned and the narrowing to 16 bits brings the sign back: 0xFFFE0003
    // gives 0xFFFE, that is -2, and is kept, while 130 * 65536 + 5 gives 130 and is replaced by
    // the general message.
    const auto kind = static_cast<int16_t>(static_cast<uint32_t>(message) >> 16);
    return kind >= -4 && kind <= -1 ? message : kGeneralMessage;
}

int RunGuarded(const std::function<void()>& guarded, FailureAlert show)
{
    try {
        guarded();
        return kExitNormally;
    } catch (...) {
        // Any failure counts, also one that is not the framework's (memory
        // exhausted, a library's own exception): each is shown once and the
        // status says the program did not end well.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == 0 || failure.error == kCancelError)
            return kExitNormally;
        show(failure.error, MessageForFailureAlert(failure.message));
        return kExitAfterFailure;
    }
}

namespace {
void (*gAddApplicationKernelHooks)(ZentavoKernelComposition&) = nullptr;
} // namespace

void SetApplicationKernelHooks(void (*addHooks)(ZentavoKernelComposition& composition))
{
    gAddApplicationKernelHooks = addHooks;
}

void StartApplicationKernel()
{
    const int32_t failure = GuardKernelEntry("StartZentavoKernel", [] {
        ZentavoKernelComposition composition = ComposeZentavoKernel();
        // The databases' keys hang on the installation's constants too.
        composition.hbci.keyedDataProbe = &ZentavoKeyedDataProbe;
        // The added hooks come last, so they find the probe set and could replace it.
        if (gAddApplicationKernelHooks != nullptr)
            gAddApplicationKernelHooks(composition);
        // A start that answers false carries no code of its own; kForeign stands in so that it is
        // not taken for success.
        return StartZentavoKernel(composition) ? 0 : ACErr::kForeign;
    });
    if (failure != 0)
        FailOSErr(HBCIKernelMapError(failure));
    if (const int32_t status = HBCIKernelInitialize(); status != 0)
        FailOSErr(HBCIKernelMapError(status));
}

MainBlockSteps ProgramMainBlockSteps()
{
    MainBlockSteps steps;
    steps.initFramework = &InitFramework;
    steps.startKernel = &StartApplicationKernel;
    steps.startFrameworkUnits = &StartFrameworkUnits;
    steps.makeApplication = &MakeApplication;
    steps.sendCommandLine = &SendCommandLine;
    steps.run = &RunApplication;
    steps.showFailure = &ErrorAlert;
    return steps;
}

int RunMainBlock(int argc, char** argv, const MainBlockSteps& steps)
{
    SetProcessSignals();
    InitToolbox();
    SettleEventQueue();
    // An unsupported system ends here with its own alert and status 0, before the framework or the
    // kernel is started.
    if (!IsSystemSupported(gSystemVersion)) {
        StdAlert(kOldSystemAlert, nullptr);
        return kExitNormally;
    }
    gApplication = nullptr;
    TZentavoApplication* application = nullptr;
    return RunGuarded(
        [&] {
            steps.initFramework();
            steps.startKernel();
            steps.startFrameworkUnits();
            application = steps.makeApplication();
            steps.sendCommandLine(argc, argv);
            steps.run(*application);
            // Reached when the event loop returns; a failure that leaves an earlier step goes
            // straight to RunGuarded's handler and passes this by.
            application->CleanUpAtQuit();
        },
        steps.showFailure);
}
